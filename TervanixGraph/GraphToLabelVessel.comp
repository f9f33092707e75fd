// GraphToLabelVessel.comp - rasterises graph edges into a class volume: 0 in every voxel whose
// centre lies inside an edge. With CYLINDER_MODE an edge is a cylinder built from short slabs along
// its axis, without it a capsule around the segment. Each invocation runs one chunk of one edge's
// work (its samples times each sample's box, x fastest, then y, z, sample), so that no invocation
// runs longer than drivers allow.
//
// Repeats the CPU rasteriser operation for operation: every result is `precise` (rounded on its
// own, never fused or reordered), three-term sums run ((x + y) + z), quotients are products with a
// reciprocal. Only 0 is ever written, so no write undoes another's and the order of invocations does
// not matter; untouched voxels keep the value they were cleared to.
#version 430

layout(local_size_x = 32, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 0) readonly buffer Nodes
{
	vec4 nodes[];	// graph coordinates; w, the terminal flag, is not needed here
};
layout(std430, binding = 1) readonly buffer Edges
{
	ivec2 edges[];	// node indices
};
layout(std430, binding = 2) readonly buffer Radii
{
	float radii[];	// scaled radii
};

layout(r32ui) writeonly uniform uimage3D u_outputTexture;
uniform dmat4 u_graphToPixelMatrix;	// graph coordinates to pixel coordinates (voxel centres at integers)
uniform ivec3 u_outputDims;
uniform int u_numEdges;
uniform vec3 u_metric;		// weights of squared voxel offsets giving squared scaled distances
uniform float u_minSpacing;	// the smallest voxel edge in scaled units
layout(std430, binding = 3) readonly buffer Chunks
{
	ivec4 chunks[];	// edge, first sample, first and end work item counted from that sample
};
uniform int u_numChunks;
uniform int u_chunkOffset;	// the first chunk of this dispatch

const float intLimit = 2147483648.0;
const float slabBound2 = 6.25;

// Shifted voxel coordinates: the centre of voxel (x, y, z) at (x + 0.5, y + 0.5, z + 0.5).
vec3 toShifted(mat3 T, vec3 t, vec3 n)
{
	precise vec3 p;
	for (int i = 0; i < 3; ++i)
	{
		precise float s = (T[0][i] * n.x + T[1][i] * n.y) + T[2][i] * n.z;
		p[i] = (s + t[i]) + 0.5;
	}
	return p;
}

bool isFinite3(vec3 v)
{
	return !any(isnan(v)) && !any(isinf(v));
}

// The box of sample s: its centre, the unclipped bounds floor(c - reach), ceil(c + reach) and the
// bounds clipped to the grid.
void sampleBox(int s, vec3 A, vec3 stepv, vec3 reachVoxels, vec3 last, out vec3 c, out vec3 origin, out vec3 lo, out vec3 hi)
{
	precise float f = float(s) + 0.5;
	precise vec3 cs = vec3(stepv.x * f + A.x, stepv.y * f + A.y, stepv.z * f + A.z);
	precise vec3 from = floor(cs - reachVoxels);
	precise vec3 to = ceil(cs + reachVoxels);
	c = cs;
	origin = from;
	lo = max(from, vec3(0.0));
	hi = min(to, last);
}

void main()
{
	int chunk = u_chunkOffset + int(gl_GlobalInvocationID.x);
	if (chunk >= u_numChunks)
		return;
	ivec4 work = chunks[chunk];
	int e = work.x;
	if (e < 0 || e >= u_numEdges)
		return;

	int i = edges[e].x;
	int j = edges[e].y;
	precise float r = radii[e];
	if (i < 0 || j < 0 || i >= nodes.length() || j >= nodes.length())
		return;
	if (!(r >= 0.0) || isinf(r) || isnan(r))
		return;

	// The record of the edge, as the CPU builds it. The matrix is rounded to single precision.
	mat3 T = mat3(u_graphToPixelMatrix);
	vec3 t = vec3(u_graphToPixelMatrix[3].xyz);
	vec3 m = u_metric;
	precise vec3 k = vec3(1.0 / sqrt(m.x), 1.0 / sqrt(m.y), 1.0 / sqrt(m.z));

	precise vec3 A = toShifted(T, t, nodes[i].xyz);
	precise vec3 B = toShifted(T, t, nodes[j].xyz);
	if (!isFinite3(A) || !isFinite3(B))
		return;
	precise vec3 d = B - A;
	precise float len2 = ((d.x * d.x) * m.x + (d.y * d.y) * m.y) + (d.z * d.z) * m.z;
	if (len2 < 0.000001 || isinf(len2) || isnan(len2))
		return;

	precise float R = 1.0 + r;
	precise float L = sqrt(len2);
	int n;
	precise float reach = R;
#ifdef CYLINDER_MODE
	precise float qv = ceil(L * (1.0 / (0.5 * u_minSpacing)));
	n = qv < intLimit ? max(1, int(qv)) : 1;
#else
	precise float qc = L * (1.0 / R);
	n = qc < intLimit ? max(1, int(qc)) : 1;
	reach = R + 0.5 * (L * (1.0 / float(n)));
#endif
	precise float invL = 1.0 / L;
	precise float invN = 1.0 / float(n);
	precise vec3 axis = vec3(d.x * invL, d.y * invL, d.z * invL);
	precise vec3 reachVoxels = ceil(vec3(reach * k.x, reach * k.y, reach * k.z));
	precise vec3 stepv = vec3(d.x * invN, d.y * invN, d.z * invN);
	precise float r2 = r * r;
	precise float invLen2 = 1.0 / len2;
	vec3 last = vec3(u_outputDims - 1);

	// The work item work.z, counted from sample work.y, as sample and offsets in its box.
	ivec3 extent = ivec3(reachVoxels) * 2 + 2;
	int boxSize = extent.x * extent.y * extent.z;
	int item = work.z;
	int s = work.y + item / boxSize;
	int rest = item - (item / boxSize) * boxSize;
	ivec3 o = ivec3(rest % extent.x, (rest / extent.x) % extent.y, rest / (extent.x * extent.y));
	vec3 c, origin, lo, hi;
	sampleBox(s, A, stepv, reachVoxels, last, c, origin, lo, hi);

	for (; item < work.w; ++item)
	{
		precise vec3 v = origin + vec3(o);
		if (s < n && all(greaterThanEqual(v, lo)) && all(lessThanEqual(v, hi)))
		{
			precise vec3 p = v + 0.5;
			precise vec3 q;
#ifdef CYLINDER_MODE
			precise vec3 w = vec3(p.x - c.x, p.y - c.y, p.z - c.z);
			precise float sigma = ((axis.x * w.x) * m.x + (axis.y * w.y) * m.y) + (axis.z * w.z) * m.z;
			bool inSlab = !(sigma * sigma > slabBound2);
			q = vec3(w.x - sigma * axis.x, w.y - sigma * axis.y, w.z - sigma * axis.z);
#else
			bool inSlab = true;
			precise vec3 w = vec3(p.x - A.x, p.y - A.y, p.z - A.z);
			precise float tau = (((d.x * w.x) * m.x + (d.y * w.y) * m.y) + (d.z * w.z) * m.z) * invLen2;
			if (tau <= 0.0)
				q = w;
			else if (tau < 1.0)
				q = vec3(w.x - tau * d.x, w.y - tau * d.y, w.z - tau * d.z);
			else
				q = vec3(w.x - d.x, w.y - d.y, w.z - d.z);
#endif
			precise float D = ((q.x * q.x) * m.x + (q.y * q.y) * m.y) + (q.z * q.z) * m.z;
			if (inSlab && D <= r2)
				imageStore(u_outputTexture, ivec3(v), uvec4(0u));
		}
		// The next voxel of the box, or the first of the next sample's box.
		if (++o.x == extent.x)
		{
			o.x = 0;
			if (++o.y == extent.y)
			{
				o.y = 0;
				if (++o.z == extent.z)
				{
					o.z = 0;
					++s;
					sampleBox(s, A, stepv, reachVoxels, last, c, origin, lo, hi);
				}
			}
		}
	}
}

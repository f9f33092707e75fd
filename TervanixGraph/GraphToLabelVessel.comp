// GraphToLabelVessel.comp - rasterises graph edges as vessels (capsules of the edge diameter) into a
// label volume. Placeholder body: writes nothing until the GPU rasteriser is built on it.
#version 430

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

void main()
{
}

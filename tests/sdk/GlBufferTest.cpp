// GlBufferTest.cpp - buffers, storage buffers, vertex buffers with their attribute records, and
// the vertex data that fills them.
#include "sdk/gl/wrap/Error.h"
#include "sdk/gl/wrap/Framebuffer.h"
#include "sdk/gl/wrap/OpenGL.h"
#include "sdk/gl/wrap/ShaderStorageBuffer.h"
#include "sdk/gl/wrap/VertexBuffer.h"
#include "sdk/gl/wrap/VertexData.h"

#include "support/GlTestContext.h"

#include <cmath>

namespace Tervanix
{
	using Attrib = GL::VertexBuffer::VertexAttrib;

	// Runs each test on the GL test fixture.
	class GlBuffer : public Testing::GlTest
	{
	};

	TEST_F(GlBuffer, UploadsStayInsideTheStorage)
	{
		GL::ShaderStorageBuffer buffer(GL_STATIC_DRAW);
		buffer.bind();
		// Allocates 16 bytes, room for four ints.
		buffer.allocateBuffer(16);
		EXPECT_EQ(buffer.size(), 16);
		const int values[2] = {7, 9};
		// Offset 8 with size 8 puts the two ints into slots 2 and 3.
		buffer.glBufferSubDataImpl(buffer.target(), 8, 8, values);
		std::vector<int> back(4);
		buffer.download(0, 16, back.data());
		EXPECT_EQ(back[2], 7);
		EXPECT_EQ(back[3], 9);
		// Offset 12 plus size 8 ends at byte 20, past the 16 allocated, so the upload throws
		// GL::Error. A read from 8 to 24 and a negative size throw as well.
		EXPECT_THROW(buffer.glBufferSubDataImpl(buffer.target(), 12, 8, values), GL::Error);
		EXPECT_THROW(buffer.download(8, 16, back.data()), GL::Error);
		EXPECT_THROW(buffer.allocateBuffer(-1), GL::Error);
	}

	TEST_F(GlBuffer, AssignLaysOutPositionsFloatsAndColoursBackToBack)
	{
		const std::vector<Eigen::Vector3d> positions = {{1, 2, 3}, {4, 5, 6}};
		const std::vector<Eigen::Vector4f> colours = {{0.1f, 0.2f, 0.3f, 1}, {0.5f, 0.6f, 0.7f, 1}};
		// emptyBuffer<float> leaves the middle attribute without values, so only positions and
		// colours take space.
		GL::VertexData<Eigen::Vector3d, float, Eigen::Vector4f> data(positions, GL::detail::emptyBuffer<float>, colours);
		GL::VertexBuffer buffer(GL_DYNAMIC_DRAW);
		buffer.attributes().push_back(Attrib{99, 1, GL_FLOAT, 4, false, true});	// replaced by assign
		data.assign(buffer);

		// Two positions of three doubles take 48 bytes and two colours of four floats take 32
		// more, 80 in all.
		EXPECT_EQ(buffer.size(), 80);
		ASSERT_EQ(buffer.attributes().size(), 3u);
		// In these records the first field matches the vertex count and the fourth the bytes per
		// vertex, 24 for three doubles. The empty float attribute has count 0 and is disabled.
		EXPECT_EQ(buffer.attributes()[0], (Attrib{2, 3, GL_DOUBLE, 24, false, true}));
		EXPECT_EQ(buffer.attributes()[1], (Attrib{0, 1, GL_FLOAT, 4, false, false}));
		EXPECT_EQ(buffer.attributes()[2], (Attrib{2, 4, GL_FLOAT, 16, false, true}));
		std::vector<double> head(6);
		// Positions come first and the colours start at byte 48, so tail[4] is the first component
		// of the second colour.
		buffer.download(0, 48, head.data());
		EXPECT_EQ(head, (std::vector<double>{1, 2, 3, 4, 5, 6}));
		std::vector<float> tail(8);
		buffer.download(48, 32, tail.data());
		EXPECT_FLOAT_EQ(tail[4], 0.5f);

		GL::VertexData<Eigen::Vector3d, float, Eigen::Vector4f> empty;
		// Assigning empty data shrinks the buffer to 0 bytes but keeps three records, all
		// disabled.
		empty.assign(buffer);
		EXPECT_EQ(buffer.size(), 0);
		ASSERT_EQ(buffer.attributes().size(), 3u);
		for (const Attrib& a : buffer.attributes())
			EXPECT_FALSE(a.enabled);
	}

	TEST_F(GlBuffer, CreateBufferHoldsTheUnitCircle)
	{
		std::vector<Eigen::Vector3f> circle;
		for (int i = 0; i < 40; ++i)
			circle.emplace_back(std::cos(i * 2 * M_PI / 40), std::sin(i * 2 * M_PI / 40), 0.0f);
		// Only positions are given; both float attributes stay empty.
		const auto buffer = GL::VertexData<Eigen::Vector3f, float, float>(circle).createBuffer();
		EXPECT_EQ(buffer->usage(), 35044u);
		// 40 vertices of three floats take 12 bytes each, 480 in all.
		EXPECT_EQ(buffer->size(), 480);
		ASSERT_EQ(buffer->attributes().size(), 3u);
		EXPECT_EQ(buffer->attributes()[0], (Attrib{40, 3, GL_FLOAT, 12, false, true}));
		EXPECT_EQ(buffer->attributes()[1], (Attrib{0, 1, GL_FLOAT, 4, false, false}));
		EXPECT_EQ(buffer->attributes()[2], (Attrib{0, 1, GL_FLOAT, 4, false, false}));
	}

	TEST_F(GlBuffer, DrawUsesTheFixedFunctionPipelineWithVertexColours)
	{
		GL::Framebuffer target(8, 8);
		target.bind();
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
		// Identity matrices make the positions normalized device coordinates, so x and y from -1
		// to 1 span the 8 by 8 target.
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		// Two triangles covering the left half red and the right half green.
		const std::vector<Eigen::Vector3d> positions = {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 1, 0}};
		const std::vector<Eigen::Vector4f> colours = {{1, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}};
		GL::VertexBuffer buffer(GL_STATIC_DRAW);
		// An empty float attribute in the middle; the colours become the vertex colours.
		GL::VertexData<Eigen::Vector3d, float, Eigen::Vector4f>(positions, {}, colours).assign(buffer);
		buffer.draw(GL::VertexBuffer::Triangles);
		target.release();
		// The centre of pixel (1,1) lies near (-0.625, -0.625). That is below the left triangle's
		// edge y = 2x + 1, which is -0.25 there, so the pixel is inside the triangle.
		EXPECT_EQ(target.pixel(1, 1), 0xFF0000FFu);	// red, in memory order R G B A
		EXPECT_EQ(target.pixel(6, 1), 0xFF00FF00u);	// green
		// In row 6, y is about 0.625, above that edge, so the clear colour remains.
		EXPECT_EQ(target.pixel(1, 6), 0xFF000000u);	// above the left triangle: cleared
	}

	// Drawing leaves no vertex buffer bound, also when there is nothing to draw: a bound buffer
	// would take the client-side arrays of whoever draws next (Qt's painter over the viewer's views).
	TEST_F(GlBuffer, DrawLeavesNoBufferBoundEvenWhenEmpty)
	{
		const std::vector<Eigen::Vector3d> one = {{0, 0, 0}};
		const struct
		{
			const char* name;
			std::vector<Eigen::Vector3d> positions;
			std::uint64_t first;
		} cases[] = {{"empty", {}, 0}, {"one vertex", one, 0}, {"first beyond the end", one, 5}};
		for (const auto& c : cases)
		{
			SCOPED_TRACE(c.name);
			GL::VertexBuffer buffer(GL_STATIC_DRAW);
			GL::VertexData<Eigen::Vector3d, float, Eigen::Vector4f>(c.positions, {}, {}).assign(buffer);
			// Binding before each draw makes the check meaningful: draw itself must reset the
			// binding to 0.
			buffer.bind();
			// Draws one point from first; in the last case first is 5, past the single vertex.
			buffer.draw(GL::VertexBuffer::Points, c.first, 1);
			GLint bound = -1;
			glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
			EXPECT_EQ(bound, 0);
			buffer.bind();
			// The overload without a range draws everything and must unbind as well.
			buffer.draw(GL::VertexBuffer::Points);
			glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
			EXPECT_EQ(bound, 0);
		}
	}
}

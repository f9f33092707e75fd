// MeshIo.cpp - PLY and STL readers and a binary PLY writer that replaces the target atomically.
//
// The readers are our own: the Debian mesh import library (assimp 5.2) decodes a binary PLY body
// without checking it against the header's counts (1000 vertices are read from a 2-byte body) and
// crashes on some malformed files, and hostile files must give an error, never a crash. Every
// count here is checked against the bytes that are left before anything is allocated.
#include "sdk/lib/MeshIo.h"

#include "sdk/core/AtomicFile.h"
#include "sdk/core/StringUtils.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/PointCloud.h"
#include "sdk/lib/PositionHash.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Tervanix
{
	namespace
	{
		/// Files beyond this size are refused before they are read into memory.
		constexpr std::uint64_t kMaxFileBytes = std::uint64_t(4) << 30;
		/// Polygons with more corners than this are refused (the list count is the file's word).
		constexpr std::int64_t kMaxPolygonCorners = 1 << 16;

		// Collects a reader's output before it goes to Mesh::assign. The PLY reader fills normals
		// and colors with one entry per vertex or leaves them empty; the STL readers leave both
		// empty.
		struct MeshData
		{
			std::vector<Eigen::Vector3d> vertices;
			std::vector<Eigen::Vector3i> faces;
			std::vector<Eigen::Vector3d> normals;
			std::vector<Eigen::Vector4f> colors;
		};

		/// Splits a polygon into a fan of triangles; false when a corner names no vertex.
		bool addPolygon(MeshData& mesh, const std::vector<std::int64_t>& corners, std::size_t vertexCount)
		{
			// All corners are checked before any triangle is added, so a polygon with one bad
			// corner leaves mesh.faces unchanged.
			for (std::int64_t c : corners)
				if (c < 0 || static_cast<std::uint64_t>(c) >= vertexCount)
					return false;
			// The fan starts at corner 0: corners 0 1 2 3 give triangles (0,1,2) and (0,2,3).
			// Fewer than three corners add nothing and still return true.
			for (std::size_t k = 2; k < corners.size(); ++k)
				mesh.faces.emplace_back(static_cast<int>(corners[0]), static_cast<int>(corners[k - 1]), static_cast<int>(corners[k]));
			return true;
		}

		// ---- PLY ----

		enum class PlyType
		{
			Int8,
			UInt8,
			Int16,
			UInt16,
			Int32,
			UInt32,
			Float32,
			Float64,
		};

		// Maps both the classic and the sized PLY type names to one enum. Any other name gives
		// nullopt, which the header parser turns into an error.
		std::optional<PlyType> plyType(std::string_view name)
		{
			if (name == "char" || name == "int8")
				return PlyType::Int8;
			if (name == "uchar" || name == "uint8")
				return PlyType::UInt8;
			if (name == "short" || name == "int16")
				return PlyType::Int16;
			if (name == "ushort" || name == "uint16")
				return PlyType::UInt16;
			if (name == "int" || name == "int32")
				return PlyType::Int32;
			if (name == "uint" || name == "uint32")
				return PlyType::UInt32;
			if (name == "float" || name == "float32")
				return PlyType::Float32;
			if (name == "double" || name == "float64")
				return PlyType::Float64;
			return std::nullopt;
		}

		// The byte width of a binary value. It is used both to read values and to estimate the
		// smallest record size.
		std::size_t plySize(PlyType t)
		{
			switch (t)
			{
			case PlyType::Int8:
			case PlyType::UInt8: return 1;
			case PlyType::Int16:
			case PlyType::UInt16: return 2;
			case PlyType::Int32:
			case PlyType::UInt32:
			case PlyType::Float32: return 4;
			case PlyType::Float64: return 8;
			}
			return 1;
		}

		// For a list property, countType is the type of the leading length and type is the type of
		// each item. For a scalar, only type is used.
		struct PlyProperty
		{
			std::string name;
			PlyType type = PlyType::Float32;
			bool isList = false;
			PlyType countType = PlyType::UInt8;
		};

		// count is the header's record count and is not yet trusted; readPly checks it against the
		// remaining bytes.
		struct PlyElement
		{
			std::string name;
			std::uint64_t count = 0;
			std::vector<PlyProperty> properties;
		};

		enum class PlyFormat
		{
			Ascii,
			BinaryLittle,
			BinaryBig,
		};

		/// Reads the values of a PLY body, ASCII or binary, with every read checked against the end.
		class PlyBody
		{
		public:
			// The view is not owned, so the bytes must outlive the body.
			PlyBody(std::string_view bytes, PlyFormat format)
				: m_bytes(bytes)
				, m_format(format)
			{
			}

			// m_pos never passes m_bytes.size(), so this cannot underflow.
			std::size_t remaining() const { return m_bytes.size() - m_pos; }

			/// One value as double; false at the end of the data or for text that is no number.
			bool read(PlyType type, double& value)
			{
				// ASCII values ignore the declared type: every value is parsed as a double.
				if (m_format == PlyFormat::Ascii)
					return readText(value);
				const std::size_t n = plySize(type);
				if (remaining() < n)
					return false;
				// Eight bytes hold the largest type, Float64.
				unsigned char raw[8];
				std::memcpy(raw, m_bytes.data() + m_pos, n);
				m_pos += n;
				// Bytes are reversed only when the file's byte order differs from the host's. For
				// example, a big-endian uint16 stored as 01 02 is reversed on a little-endian host
				// to 02 01 and loads as 258.
				if ((m_format == PlyFormat::BinaryBig) != (std::endian::native == std::endian::big))
					std::reverse(raw, raw + n);
				switch (type)
				{
				// Going through int8_t keeps the sign: byte 0xFF gives -1, not 255.
				case PlyType::Int8: value = static_cast<std::int8_t>(raw[0]); break;
				case PlyType::UInt8: value = raw[0]; break;
				case PlyType::Int16: value = load<std::int16_t>(raw); break;
				case PlyType::UInt16: value = load<std::uint16_t>(raw); break;
				case PlyType::Int32: value = load<std::int32_t>(raw); break;
				case PlyType::UInt32: value = load<std::uint32_t>(raw); break;
				case PlyType::Float32: value = load<float>(raw); break;
				case PlyType::Float64: value = load<double>(raw); break;
				}
				return true;
			}

		private:
			// memcpy avoids reading the raw bytes through a pointer of another type.
			template <typename T>
			static T load(const unsigned char* raw)
			{
				T v;
				std::memcpy(&v, raw, sizeof v);
				return v;
			}

			bool readText(double& value)
			{
				// Skips the blanks and line breaks between values, because records are not tied to
				// lines.
				while (m_pos < m_bytes.size() && std::isspace(static_cast<unsigned char>(m_bytes[m_pos])))
					++m_pos;
				const char* begin = m_bytes.data() + m_pos;
				const char* end = m_bytes.data() + m_bytes.size();
				// from_chars takes no leading plus sign, which some writers put before exponents' numbers.
				if (begin != end && *begin == '+')
					++begin;
				const auto [next, error] = std::from_chars(begin, end, value);
				// A token that is no number leaves the position unchanged, and the caller then
				// reports the record.
				if (error != std::errc() || next == begin)
					return false;
				m_pos = static_cast<std::size_t>(next - m_bytes.data());
				return true;
			}

			std::string_view m_bytes;
			PlyFormat m_format;
			std::size_t m_pos = 0;
		};

		std::string plyHeaderError(const std::string& what) { return "not a valid PLY header: " + what; }

		/// A number as the file may hold it: whole ones without decimals.
		std::string number(double value) { return fmt::format("{}", value); }

		std::string point(const Eigen::Vector3d& p) { return "(" + number(p.x()) + ", " + number(p.y()) + ", " + number(p.z()) + ")"; }

		MeshIo::ReadResult failed(std::string error) { return {nullptr, std::move(error)}; }

		// Parses the header into elements first, then walks the elements in header order over the
		// body. Returns an error text or nullopt. On error the partial data in mesh is dropped
		// with MeshData when readBytes returns.
		std::optional<std::string> readPly(std::string_view bytes, MeshData& mesh)
		{
			// The header: lines up to "end_header".
			std::size_t pos = 0;
			// Yields the next line without its newline or a trailing carriage return and moves pos
			// past the newline. After "end_header", pos is therefore the first byte of the body.
			auto nextLine = [&](std::string_view& line) {
				if (pos >= bytes.size())
					return false;
				std::size_t end = bytes.find('\n', pos);
				if (end == std::string_view::npos)
					end = bytes.size();
				line = bytes.substr(pos, end - pos);
				if (!line.empty() && line.back() == '\r')
					line.remove_suffix(1);
				pos = std::min(bytes.size(), end + 1);
				return true;
			};
			std::string_view line;
			// The first line must be exactly "ply"; leading blanks or any other prefix fail.
			if (!nextLine(line) || line != "ply")
				return plyHeaderError("the file does not start with 'ply'");
			std::optional<PlyFormat> format;
			std::vector<PlyElement> elements;
			bool ended = false;
			while (!ended && nextLine(line))
			{
				// Words are split on whitespace, so extra blanks between keywords are allowed.
				std::istringstream words{std::string(line)};
				std::string keyword;
				words >> keyword;
				if (keyword.empty() || keyword == "comment" || keyword == "obj_info")
					continue;
				if (keyword == "format")
				{
					std::string name, version;
					words >> name >> version;
					if (name == "ascii")
						format = PlyFormat::Ascii;
					else if (name == "binary_little_endian")
						format = PlyFormat::BinaryLittle;
					else if (name == "binary_big_endian")
						format = PlyFormat::BinaryBig;
					else
						return plyHeaderError("unknown format '" + name + "'");
				}
				else if (keyword == "element")
				{
					PlyElement element;
					std::string count;
					words >> element.name >> count;
					// The count must be an unsigned decimal that fills the whole token: "-1",
					// "12abc" or a missing count are refused.
					const auto [next, error] = std::from_chars(count.data(), count.data() + count.size(), element.count);
					if (element.name.empty() || error != std::errc() || next != count.data() + count.size())
						return plyHeaderError("element line '" + std::string(line) + "'");
					elements.push_back(std::move(element));
				}
				else if (keyword == "property")
				{
					// Properties attach to the most recent element line.
					if (elements.empty())
						return plyHeaderError("a property before any element");
					PlyProperty property;
					std::string type;
					words >> type;
					if (type == "list")
					{
						std::string countType, itemType;
						words >> countType >> itemType >> property.name;
						const auto c = plyType(countType);
						const auto i = plyType(itemType);
						// A list length must have an integer type; float counts are refused.
						if (!c || !i || *c == PlyType::Float32 || *c == PlyType::Float64)
							return plyHeaderError("list property '" + std::string(line) + "'");
						property.isList = true;
						property.countType = *c;
						property.type = *i;
					}
					else
					{
						words >> property.name;
						const auto t = plyType(type);
						if (!t)
							return plyHeaderError("property type '" + type + "'");
						property.type = *t;
					}
					// This also catches lines such as "property float" whose name is missing.
					if (property.name.empty())
						return plyHeaderError("a property without a name");
					elements.back().properties.push_back(property);
				}
				else if (keyword == "end_header")
					ended = true;
				else
					return plyHeaderError("unknown line '" + std::string(line.substr(0, 40)) + "'");
			}
			// A file that ends inside the header is refused, as is a header without a format line.
			if (!ended)
				return plyHeaderError("no 'end_header' line");
			if (!format)
				return plyHeaderError("no 'format' line");

			PlyBody body(bytes.substr(pos), *format);
			std::size_t vertexCount = 0;
			std::vector<std::int64_t> corners;
			// Elements are read in header order, so faces can only name vertices of a vertex
			// element listed before them. Otherwise vertexCount is still 0 and every index is
			// refused.
			for (const PlyElement& element : elements)
			{
				// Every record takes at least one byte per value (two in ASCII: digit and blank), so
				// a count the rest of the file cannot hold is refused before anything is allocated.
				std::size_t minimum = 0;
				for (const PlyProperty& p : element.properties)
					minimum += *format == PlyFormat::Ascii ? 1 : plySize(p.isList ? p.countType : p.type);
				if (minimum > 0 && element.count > body.remaining() / minimum)
					return "the PLY header announces " + std::to_string(element.count) + " " + element.name + " records, more than the file holds";
				if (element.properties.empty() && element.count > 0)
					return "the PLY element '" + element.name + "' has records but no properties";

				// Only elements named vertex and face are interpreted. Records of other elements
				// are still read, so that the body stays aligned, and are then dropped.
				const bool isVertex = element.name == "vertex";
				const bool isFace = element.name == "face";
				if (isVertex)
				{
					// vertexCount > 0 catches a second non-empty vertex element. The int limit
					// keeps every index representable in the int faces that Mesh holds.
					if (vertexCount > 0 || element.count > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
						return std::string("a second vertex element, or more vertices than can be indexed");
					vertexCount = static_cast<std::size_t>(element.count);
				}
				// These hold the index of the property that plays each role, with -1 meaning
				// absent. A later property with the same name overrides an earlier one.
				int xyz[3] = {-1, -1, -1}, nxyz[3] = {-1, -1, -1}, rgba[4] = {-1, -1, -1, -1};
				int faceList = -1;
				for (int i = 0; i < static_cast<int>(element.properties.size()); ++i)
				{
					const std::string& n = element.properties[static_cast<std::size_t>(i)].name;
					const bool list = element.properties[static_cast<std::size_t>(i)].isList;
					const char* coordinate[3] = {"x", "y", "z"};
					const char* normal[3] = {"nx", "ny", "nz"};
					const char* colour[4] = {"red", "green", "blue", "alpha"};
					for (int k = 0; k < 3; ++k)
					{
						if (!list && n == coordinate[k])
							xyz[k] = i;
						if (!list && n == normal[k])
							nxyz[k] = i;
					}
					for (int k = 0; k < 4; ++k)
						if (!list && (n == colour[k] || n == std::string("diffuse_") + colour[k]))
							rgba[k] = i;
					// Either name marks the face's index list; other lists are read and discarded.
					if (list && (n == "vertex_indices" || n == "vertex_index"))
						faceList = i;
				}
				if (isVertex && (xyz[0] < 0 || xyz[1] < 0 || xyz[2] < 0))
					return std::string("the PLY vertices have no x, y and z");
				const bool hasNormals = isVertex && nxyz[0] >= 0 && nxyz[1] >= 0 && nxyz[2] >= 0;
				// Red, green and blue are required for colours. Alpha is optional and stays 1 when
				// absent.
				const bool hasColors = isVertex && rgba[0] >= 0 && rgba[1] >= 0 && rgba[2] >= 0;
				if (isVertex)
				{
					// The reserve is bounded by the byte check above, so a header's count cannot
					// force an allocation larger than the file supports.
					mesh.vertices.reserve(vertexCount);
					if (hasNormals)
						mesh.normals.reserve(vertexCount);
					if (hasColors)
						mesh.colors.reserve(vertexCount);
				}

				// One slot per property, indexed like element.properties; list properties leave
				// their slot unused.
				std::vector<double> values(element.properties.size());
				for (std::uint64_t r = 0; r < element.count; ++r)
				{
					// corners is reused across records so that it is not reallocated for each one.
					corners.clear();
					for (std::size_t i = 0; i < element.properties.size(); ++i)
					{
						const PlyProperty& p = element.properties[i];
						if (!p.isList)
						{
							if (!body.read(p.type, values[i]))
								return "the PLY data ends inside " + element.name + " record " + std::to_string(r);
							continue;
						}
						double count = 0.0;
						// The length must be an integer in [0, 65536]. A negative, fractional or
						// NaN length fails these comparisons. The cap bounds the item loop below.
						if (!body.read(p.countType, count) || !(count >= 0.0 && count <= double(kMaxPolygonCorners)) || count != std::floor(count))
							return "bad list length in " + element.name + " record " + std::to_string(r);
						for (std::int64_t k = 0; k < static_cast<std::int64_t>(count); ++k)
						{
							double item = 0.0;
							if (!body.read(p.type, item))
								return "the PLY data ends inside " + element.name + " record " + std::to_string(r);
							if (static_cast<int>(i) == faceList)
							{
								// The index must be a whole number naming a vertex already read.
								// For example, with 5 vertices, 3.5 or 7 is refused.
								if (!(item >= 0.0 && item < double(vertexCount)) || item != std::floor(item))
									return "face " + std::to_string(r) + " names vertex " + number(item) + ", but the file has " + std::to_string(vertexCount) + " vertices (numbered from 0)";
								corners.push_back(static_cast<std::int64_t>(item));
							}
						}
					}
					if (isVertex)
					{
						const Eigen::Vector3d p(values[static_cast<std::size_t>(xyz[0])], values[static_cast<std::size_t>(xyz[1])], values[static_cast<std::size_t>(xyz[2])]);
						// NaN or infinite coordinates are refused; normals and colours get no such
						// check.
						if (!p.allFinite())
							return "vertex " + std::to_string(r) + " lies at " + point(p) + "; coordinates must be finite numbers";
						mesh.vertices.push_back(p);
						if (hasNormals)
							mesh.normals.emplace_back(values[static_cast<std::size_t>(nxyz[0])], values[static_cast<std::size_t>(nxyz[1])], values[static_cast<std::size_t>(nxyz[2])]);
						if (hasColors)
						{
							Eigen::Vector4f c(1, 1, 1, 1);
							for (int k = 0; k < 4; ++k)
								if (rgba[k] >= 0)
								{
									const PlyProperty& p = element.properties[static_cast<std::size_t>(rgba[k])];
									// Integer colours run to their type's maximum, float colours to 1.
									const double scale = p.type == PlyType::UInt8 ? 255.0 : p.type == PlyType::UInt16 ? 65535.0 : 1.0;
									c[k] = static_cast<float>(std::clamp(values[static_cast<std::size_t>(rgba[k])] / scale, 0.0, 1.0));
								}
							mesh.colors.push_back(c);
						}
					}
					else if (isFace && faceList >= 0)
						addPolygon(mesh, corners, vertexCount);
				}
			}
			// A vertex element with zero records is accepted as an empty mesh; only a file with no
			// vertex element at all is refused.
			if (mesh.vertices.empty() && vertexCount == 0)
			{
				const bool announced = std::any_of(elements.begin(), elements.end(), [](const PlyElement& e) { return e.name == "vertex"; });
				if (!announced)
					return std::string("the PLY file has no vertex element");
			}
			return std::nullopt;
		}

		// ---- STL ----

		std::string nonFiniteCorner(std::uint64_t facet, int corner, const Eigen::Vector3d& p)
		{
			// Facet and corner are counted from 0 in the message.
			return "facet " + std::to_string(facet) + ", corner " + std::to_string(corner) + " lies at " + point(p) + "; coordinates must be finite numbers";
		}

		/// Corners that share a position become one vertex.
		class CornerMerger
		{
		public:
			// The merger keeps a reference, so mesh must outlive it.
			explicit CornerMerger(MeshData& mesh)
				: m_mesh(mesh)
			{
			}
			std::int64_t index(const Eigen::Vector3d& p)
			{
				// emplace inserts only when the position is new, and then gives it the next free
				// index. A repeated position returns the index it got first, so shared corners
				// become one vertex.
				const auto [it, inserted] = m_index.emplace(p, static_cast<std::int64_t>(m_mesh.vertices.size()));
				if (inserted)
					m_mesh.vertices.push_back(p);
				return it->second;
			}

		private:
			MeshData& m_mesh;
			std::unordered_map<Eigen::Vector3d, std::int64_t, PositionHash> m_index;
		};

		// Only called after readStl has checked that the size is exactly 84 + 50 × count, so every
		// record read below lies inside the bytes.
		std::optional<std::string> readBinaryStl(std::string_view bytes, MeshData& mesh)
		{
			std::uint32_t count = 0;
			// The count is taken in host byte order.
			std::memcpy(&count, bytes.data() + 80, 4);
			CornerMerger merger(mesh);
			std::vector<std::int64_t> corners(3);
			for (std::uint32_t f = 0; f < count; ++f)
			{
				// Records follow the 84-byte header at 50 bytes each: a 12-byte facet normal,
				// three 12-byte corners and 2 trailing bytes. The stored normal is skipped; size_t
				// keeps f × 50 from wrapping.
				const char* record = bytes.data() + 84 + std::size_t(f) * 50;
				for (int k = 0; k < 3; ++k)
				{
					float xyz[3];
					std::memcpy(xyz, record + 12 + 12 * k, 12);
					const Eigen::Vector3d p(xyz[0], xyz[1], xyz[2]);
					// NaN never equals NaN: such corners would all land in one bucket of the merger.
					if (!p.allFinite())
						return nonFiniteCorner(f, k, p);
					corners[static_cast<std::size_t>(k)] = merger.index(p);
				}
				// Every index comes from the merger and is below the vertex count, so no facet is
				// refused here; degenerate facets are kept.
				addPolygon(mesh, corners, mesh.vertices.size());
			}
			return std::nullopt;
		}

		// Scans whitespace-separated words. Words other than vertex, endloop, endfacet and
		// endsolid are skipped, such as the solid's name and the numbers of facet normals.
		std::optional<std::string> readAsciiStl(std::string_view bytes, MeshData& mesh)
		{
			CornerMerger merger(mesh);
			std::vector<std::int64_t> corners;
			std::size_t pos = 0;
			// Returns the next word, or an empty view at the end of the data, which ends the loop
			// below.
			auto word = [&]() -> std::string_view {
				while (pos < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[pos])))
					++pos;
				const std::size_t start = pos;
				while (pos < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[pos])))
					++pos;
				return bytes.substr(start, pos - start);
			};
			if (word() != "solid")
				return std::string("not an STL file: it neither starts with 'solid' nor has the size of a binary STL");
			int facets = 0;
			bool closed = false;
			for (std::string_view w = word(); !w.empty(); w = word())
			{
				if (w == "vertex")
				{
					double xyz[3];
					for (double& c : xyz)
					{
						const std::string_view t = word();
						// Each coordinate must be one whole token. A missing one gives an empty
						// token, which from_chars refuses.
						const auto [next, error] = std::from_chars(t.data(), t.data() + t.size(), c);
						if (error != std::errc() || next != t.data() + t.size())
							return "bad coordinate '" + std::string(t.substr(0, 40)) + "' in facet " + std::to_string(facets);
					}
					// Caps the corners of one loop, as the PLY reader caps its lists.
					if (corners.size() >= static_cast<std::size_t>(kMaxPolygonCorners))
						return "facet " + std::to_string(facets) + " has too many corners";
					const Eigen::Vector3d p(xyz[0], xyz[1], xyz[2]);
					if (!p.allFinite())
						return nonFiniteCorner(static_cast<std::uint64_t>(facets), static_cast<int>(corners.size()), p);
					// Corners accumulate until endloop, so corners after the last endloop are
					// dropped when the data ends.
					corners.push_back(merger.index(p));
				}
				else if (w == "endloop")
				{
					// Loops with more than three corners become fans, like PLY polygons.
					addPolygon(mesh, corners, mesh.vertices.size());
					corners.clear();
				}
				else if (w == "endfacet")
					++facets;
				else if (w == "endsolid")
				{
					closed = true;
					break;
				}
			}
			// Without endsolid, the file is accepted only if at least one facet ended. With
			// endsolid, even an empty solid is accepted.
			if (!closed && facets == 0)
				return std::string("the ASCII STL file holds no facet");
			return std::nullopt;
		}

		std::optional<std::string> readStl(std::string_view bytes, MeshData& mesh)
		{
			// The 84 bytes are the 80-byte header and the 4-byte facet count. Example: two facets
			// make a binary file of exactly 184 bytes; any other size goes to the ASCII reader.
			if (bytes.size() >= 84)
			{
				std::uint32_t count = 0;
				std::memcpy(&count, bytes.data() + 80, 4);
				// Binary files may start with "solid" too; their size gives them away.
				if (bytes.size() == 84 + std::uint64_t(count) * 50)
					return readBinaryStl(bytes, mesh);
			}
			return readAsciiStl(bytes, mesh);
		}

		MeshIo::ReadResult readBytes(std::string_view bytes, const std::string& extension)
		{
			// The extension is lowercased, so "PLY" and "Stl" are accepted.
			const std::string ext = String::toLowerCopy(extension);
			if (!MeshIo::canRead(ext))
				return failed("mesh files of type '" + extension + "' cannot be read; readable are .ply and .stl");
			if (bytes.empty())
				return failed("the file is empty");
			MeshData data;
			// Anything other than "ply" here is "stl", since canRead admits only these two.
			const std::optional<std::string> error = ext == "ply" ? readPly(bytes, data) : readStl(bytes, data);
			if (error)
				return failed(*error);
			// Mesh counts and indexes vertices as int.
			if (data.vertices.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
				return failed("the mesh has more vertices than can be indexed");
			auto mesh = std::make_unique<Mesh>();
			// assign drops faces naming no vertex and fills empty normals and colours with zero
			// normals and opaque white.
			mesh->assign(std::move(data.vertices), std::move(data.faces), std::move(data.normals), std::move(data.colors));
			return {std::move(mesh), {}};
		}

		// ---- writing ----

		template <typename T>
		void put(std::string& out, T value)
		{
			// Values are copied in host byte order, so the output is little-endian only on such
			// hosts; the assertion stops the build on other hosts.
			static_assert(std::endian::native == std::endian::little, "binary PLY is written little-endian");
			char bytes[sizeof(T)];
			std::memcpy(bytes, &value, sizeof(T));
			out.append(bytes, sizeof(T));
		}

		std::uint8_t colorByte(float c)
		{
			// Written as !(c > 0) so that NaN, zero and negative values all give 0.
			if (!(c > 0.0f))
				return 0;
			// Example: 0.5 gives lround(127.5) = 128, and values above 1 give 255.
			return static_cast<std::uint8_t>(std::lround(std::min(c, 1.0f) * 255.0f));
		}

		// body(out, i) appends the bytes of item i for each i in [0, count). The pieces go to the
		// atomic file in blocks of at least 64 KiB, plus the rest at the end.
		bool writeFile(const std::string& path, const std::string& header, const std::function<void(std::string&, std::size_t)>& body, std::size_t count, std::string* error)
		{
			// Written in blocks so that a mesh of millions of vertices needs no second copy in memory.
			constexpr std::size_t block = 1 << 16;
			// A sink that returns false ends the callback with false. Any result other than Ok
			// makes the write return false, with the reason left in error.
			const AtomicFile::Result result = AtomicFile::write(
				path,
				[&](const AtomicFile::Sink& sink) {
					if (!sink(header))
						return false;
					std::string piece;
					for (std::size_t i = 0; i < count; ++i)
					{
						body(piece, i);
						if (piece.size() >= block)
						{
							if (!sink(piece))
								return false;
							piece.clear();
						}
					}
					// The last partial block is written only if it holds bytes.
					return piece.empty() || sink(piece);
				},
				error);
			return result == AtomicFile::Result::Ok;
		}
	}

	// readBytes also calls this, after lowercasing again.
	bool MeshIo::canRead(const std::string& extension)
	{
		const std::string ext = String::toLowerCopy(extension);
		return ext == "ply" || ext == "stl";
	}

	bool MeshIo::canWrite(const std::string& extension)
	{
		return String::toLowerCopy(extension) == "ply";
	}

	MeshIo::ReadResult MeshIo::read(const std::string& path)
	{
		// The extension is whatever follows the last dot. A path without a dot gives an empty
		// extension, which is refused.
		const std::size_t dot = path.find_last_of('.');
		const std::string extension = dot == std::string::npos ? std::string() : path.substr(dot + 1);
		if (!canRead(extension))
			return failed("cannot read '" + path + "': mesh files of type '" + extension + "' cannot be read; readable are .ply and .stl");
		// The file is opened at its end so that tellg gives the size before anything is allocated.
		std::ifstream in(path, std::ios::binary | std::ios::ate);
		if (!in)
			return failed("cannot open '" + path + "': " + std::strerror(errno));
		const std::streamoff size = in.tellg();
		// A negative size means tellg failed.
		if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileBytes)
			return failed("cannot read '" + path + "': the file is larger than " + std::to_string(kMaxFileBytes >> 30) + " GiB");
		std::string bytes(static_cast<std::size_t>(size), '\0');
		in.seekg(0);
		if (!in.read(bytes.data(), size))
			return failed("cannot read '" + path + "'");
		// The size limit applies only on this path; readFromMemory takes bytes of any length.
		ReadResult result = readBytes(bytes, extension);
		// Read errors are prefixed with the path, and a successful result keeps its empty error.
		if (!result.mesh)
			result.error = "cannot read '" + path + "': " + result.error;
		return result;
	}

	MeshIo::ReadResult MeshIo::readFromMemory(const std::string& bytes, const std::string& extension)
	{
		return readBytes(bytes, extension);
	}

	bool MeshIo::write(const Mesh& mesh, const std::string& path, std::string* error)
	{
		std::ostringstream header;
		// The header's property names and types are the ones readPly looks for, so the file reads
		// back with normals and colours. Each vertex takes 28 bytes and each face 13: a uchar 3
		// and three int32 indices.
		header << "ply\nformat binary_little_endian 1.0\ncomment written by tervanix\n"
			   << "element vertex " << mesh.numberOfVertices() << "\n"
			   << "property float x\nproperty float y\nproperty float z\n"
			   << "property float nx\nproperty float ny\nproperty float nz\n"
			   << "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uchar alpha\n"
			   << "element face " << mesh.numberOfFaces() << "\n"
			   << "property list uchar int vertex_indices\nend_header\n";
		// Items 0 to nv-1 of the write are vertices, followed by nf faces, in the order the header
		// lists the elements.
		const std::size_t nv = static_cast<std::size_t>(mesh.numberOfVertices());
		const std::size_t nf = static_cast<std::size_t>(mesh.numberOfFaces());
		// A PLY file has no matrix: positions go out in world coordinates.
		const Eigen::Matrix4d m = mesh.matrixToWorld();
		const Eigen::Matrix3d linear = m.topLeftCorner<3, 3>();
		const Eigen::Vector3d translation = m.topRightCorner<3, 1>();
		// The inverse transpose keeps normals perpendicular to the surface under non-uniform
		// scaling. Each mapped normal is then brought back to unit length, and a zero normal stays
		// zero.
		const Eigen::Matrix3d normalMatrix = linear.inverse().transpose();
		return writeFile(
			path, header.str(),
			[&](std::string& out, std::size_t i) {
				if (i < nv)
				{
					const int v = static_cast<int>(i);
					const Eigen::Vector3d p = linear * mesh.vertex(v) + translation;
					const Eigen::Vector3d n = (normalMatrix * mesh.vertexNormal(v)).stableNormalized();
					for (int k = 0; k < 3; ++k)
						put(out, static_cast<float>(p[k]));
					for (int k = 0; k < 3; ++k)
						put(out, static_cast<float>(n[k]));
					for (int k = 0; k < 4; ++k)
						put(out, colorByte(mesh.vertexColor(v)[k]));
					return;
				}
				// Once the vertices are done, i - nv is the face index.
				const Eigen::Vector3i& f = mesh.face(static_cast<int>(i - nv));
				put(out, std::uint8_t(3));
				for (int k = 0; k < 3; ++k)
					put(out, static_cast<std::int32_t>(f[k]));
			},
			nv + nf, error);
	}

	// Point clouds get positions only, as doubles: 24 bytes per point, with no faces, normals or
	// colours.
	bool MeshIo::write(const PointCloud& cloud, const std::string& path, std::string* error)
	{
		std::ostringstream header;
		header << "ply\nformat binary_little_endian 1.0\ncomment written by tervanix\n"
			   << "element vertex " << cloud.numberOfPoints() << "\n"
			   << "property double x\nproperty double y\nproperty double z\nend_header\n";
		const Eigen::Matrix4d m = cloud.matrixToWorld();
		return writeFile(
			path, header.str(),
			[&](std::string& out, std::size_t i) {
				// The cloud's matrix is applied to each point, as the mesh writer does, because
				// the file has no matrix.
				const Eigen::Vector3d p = m.topLeftCorner<3, 3>() * cloud.point(static_cast<int>(i)) + m.topRightCorner<3, 1>();
				for (int k = 0; k < 3; ++k)
					put(out, p[k]);
			},
			static_cast<std::size_t>(cloud.numberOfPoints()), error);
	}
}

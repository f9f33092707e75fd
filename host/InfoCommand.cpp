// InfoCommand.cpp - "tervanix info FILE": reads a data file and describes each data object it holds
// as the plug-ins' annotation factories describe it.
#include "host/Command.h"
#include "host/DataFiles.h"

#include "sdk/lib/DataAnnotationFactory.h"
#include "sdk/lib/FactoryRegistry.h"
#include "sdk/lib/Mesh.h"
#include "sdk/lib/SharedImageSet.h"

#include <ostream>
#include <sstream>

namespace Tervanix::Host
{
	namespace
	{
		/// The element type as users name it; the code for a type without a common name.
		std::string pixelTypeName(int pixelType)
		{
			switch (pixelType)
			{
			case ImageDescriptor::Byte: return "int8";
			case ImageDescriptor::UnsignedByte: return "uint8";
			case ImageDescriptor::Short: return "int16";
			case ImageDescriptor::UnsignedShort: return "uint16";
			case ImageDescriptor::Int: return "int32";
			case ImageDescriptor::UnsignedInt: return "uint32";
			case ImageDescriptor::HalfFloat: return "float16";
			case ImageDescriptor::Float: return "float32";
			case ImageDescriptor::Double: return "float64";
			// A code without a common name prints in hexadecimal: 255 prints as "0xff".
			default:
			{
				std::ostringstream code;
				code << "0x" << std::hex << pixelType;
				return code.str();
			}
			}
		}

		class InfoCommand : public Command
		{
		public:
			std::string name() const override { return "info"; }
			std::string summary() const override { return "describe the data objects of a file"; }
			std::string usage() const override
			{
				return "usage: tervanix [--plugin PATH] info FILE\n"
					   "Reads FILE (a native .tvx file, a .ply or .stl mesh, or any format the plug-in reads) and\n"
					   "prints one line per data object: its name and the plug-in's description of it.\n";
			}

			int run(CommandContext& context) override
			{
				const auto& args = context.arguments();
				if (args.size() != 1)
				{
					context.err() << "tervanix info: expected one FILE\n" << usage();
					return ExitUsage;
				}
				// Called only for its effect, its result unused, ahead of loadDataFile.
				context.plugin();
				const OwningDataList data = loadDataFile(args[0]);
				// "1 data object" but "0 data objects" and "2 data objects".
				context.out() << args[0] << ": " << data.size() << " data object" << (data.size() == 1 ? "" : "s") << "\n";
				for (std::size_t i = 0; i < data.size(); ++i)
				{
					std::string description;
					// The first factory giving a non-empty description wins; later factories are
					// asked only while the description is still empty.
					for (const DataAnnotationFactory* f : FactoryRegistry::get().getDataAnnotationFactories())
						if (description.empty())
							description = f->dataDescription(*data.get(i));
					// Used only when no factory described the set and it holds at least one image;
					// the sizes and spacing come from the descriptor of set->get(-1), the count
					// from the whole set.
					if (const auto* set = dynamic_cast<const SharedImageSet*>(data.get(i)); set && description.empty() && !set->empty())
					{
						// Images are the host's own: described here.
						const ImageDescriptor& d = set->get(-1)->descriptor();
						std::ostringstream text;
						text << set->size() << " image" << (set->size() == 1 ? "" : "s") << " of " << d.width << " x " << d.height << " x " << d.slices << " voxels of "
							 << d.spacing.x() << " x " << d.spacing.y() << " x " << d.spacing.z() << " mm, pixel type " << pixelTypeName(d.pixelType);
						description = text.str();
					}
					// The same fallback for meshes: normals and colours are named only when the
					// mesh has them.
					if (const auto* mesh = dynamic_cast<const Mesh*>(data.get(i)); mesh && description.empty())
					{
						// Meshes too.
						std::ostringstream text;
						text << "mesh of " << mesh->numberOfVertices() << " vertices and " << mesh->numberOfFaces() << " triangles" << (mesh->hasVertexNormals() ? ", vertex normals" : "") << (mesh->hasVertexColors() ? ", vertex colours" : "");
						description = text.str();
					}
					// Numbered from 1; an object that nothing described is listed by its name
					// alone.
					context.out() << "  " << i + 1 << ". " << data.get(i)->name() << (description.empty() ? "" : ": " + description) << "\n";
				}
				return ExitSuccess;
			}
		};

		CommandRegistration<InfoCommand> s_registration;
	}
}

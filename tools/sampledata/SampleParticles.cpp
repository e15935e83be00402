/*
 * Fills property containers with the settings of sample particle systems and turns them into
 * binary property files held in memory. Each builder writes one system into an empty root. The
 * serialiser then writes that root into a RAM buffer and returns the bytes used, or an empty
 * string on failure. One caller collects name and byte pairs for the whole set, while another
 * writes just the box emitter to disk. Systems refer to one another by file name, so those names
 * must match the collected ones.
 */
#include "SampleParticles.h"

#include "Base/PropertyContainer.h"
#include "Base/PropertyFile.h"
#include "Base/Stream.h"

#include <filesystem>
#include <fstream>

namespace NSampleData
{
namespace
{
using CParticleSampleFile = TPropertyFile<CPropertyContainer, NullPropertyExtender<CPropertyContainer>>;

uint32_t PKey(const char* name) { return CPropertyContainer::MakeKey(name); }

// Creates the child under root and tags it with its class name. The returned reference points into
// root, so it must not outlive it.
CPropertyContainer& AddRecord(CPropertyContainer& root, const char* name, const char* className)
{
    CPropertyContainer& record = root.CreateChild(PKey(name));
    record.SetString(PKey("_class"), className);
    return record;
}
} // namespace

void SampleBoxEmitterParticles(CPropertyContainer& root)
{
    root.SetInt(PKey("emitter_type"), 3);
    CPropertyContainer& emitter = root.CreateChild(PKey("emitter"));
    emitter.SetFloat(PKey("width"), 4.0f);
    emitter.SetFloat(PKey("height"), 1.0f);
    emitter.SetFloat(PKey("depth"), 4.0f);
    emitter.SetFloat(PKey("velocity"), 2.0f);
    emitter.SetFloat(PKey("velocity_spread"), 0.5f);
    emitter.SetFloat(PKey("velocity_pitch"), -1.2f);
    emitter.SetFloat(PKey("particle_rate"), kSampleBoxRate);
    root.SetInt(PKey("particles"), kSampleBoxParticles);
    root.SetFloat(PKey("system_lifetime"), kSampleBoxLifetime);
    root.SetFloat(PKey("particle_lifetime"), 1.0f);
    root.SetFloat(PKey("initial_particle_size"), 0.5f);
    root.SetFloat(PKey("initial_particle_red"), 0.9f);
    root.SetString(PKey("texture"), "Textures/smoke.dds");
    // Effect records are numbered from 0 without a gap, and the "_class" string tells the kinds
    // apart.
    CPropertyContainer& force = AddRecord(root, "effect_0", "CParticlePhysicalForce");
    force.SetFloat(PKey("force_y"), -9.8f);
    CPropertyContainer& colour = AddRecord(root, "effect_1", "CParticleVisualColor");
    colour.SetFloat(PKey("green"), 1.0f);
    CPropertyContainer& opacity = AddRecord(root, "effect_2", "CParticleVisualOpacity");
    opacity.SetFloat(PKey("opacity"), -1.0f);
    opacity.SetFloat(PKey("start_time"), 0.5f);
}

// The box settings must be filled in first: they create the emitter child fetched below, and run
// later they would put the pitch of -1.2 back over the new value of about 1.94.
void SampleImpactDustParticles(CPropertyContainer& root)
{
    SampleBoxEmitterParticles(root);
    // Impacts play with their forward axis into the struck surface: the dust
    // leaves backwards, the box emitter's pitch turned over.
    root.GetChild(PKey("emitter")).SetFloat(PKey("velocity_pitch"), kSampleImpactDustPitch);
}

// A rate of 30 over a particle lifetime of 0.25 gives 7.5, just within the 8 particles set here.
void SampleSparkTrailParticles(CPropertyContainer& root)
{
    root.SetInt(PKey("emitter_type"), 0);
    CPropertyContainer& emitter = root.CreateChild(PKey("emitter"));
    emitter.SetFloat(PKey("particle_rate"), 30.0f);
    root.SetInt(PKey("particles"), 8);
    root.SetFloat(PKey("system_lifetime"), 0.5f);
    root.SetFloat(PKey("particle_lifetime"), 0.25f);
    root.SetInt(PKey("additive_blend"), 1);
    root.SetString(PKey("texture"), "Textures/spark.dds");
}

void SampleLinkedParticles(CPropertyContainer& root)
{
    root.SetInt(PKey("emitter_type"), 5);
    CPropertyContainer& emitter = root.CreateChild(PKey("emitter"));
    emitter.SetFloat(PKey("max_radius"), 1.0f);
    emitter.SetFloat(PKey("velocity"), 4.0f);
    emitter.SetFloat(PKey("particle_rate"), 5.0f);
    root.SetInt(PKey("particles"), 10);
    root.SetFloat(PKey("system_lifetime"), 2.0f);
    // Both names here must stay equal to entries in the table of SampleParticleFiles, or the links
    // point to files that the set does not contain.
    root.SetString(PKey("linked_system_0"), "box_emitter.psmb");
    root.SetString(PKey("particle_spawn_system"), "spark_trail.psmb");
    root.SetString(PKey("texture"), "Textures/smoke.dds");
}

void SampleMeshParticles(CPropertyContainer& root)
{
    root.SetInt(PKey("emitter_type"), 4);
    root.CreateChild(PKey("emitter")).SetFloat(PKey("particle_rate"), 10.0f);
    root.SetInt(PKey("particle_type"), 1);
    root.SetInt(PKey("particles"), 6);
    root.SetString(PKey("mesh"), "Models/Sample/crate.rbm");
    root.SetString(PKey("physics"), "crate.pfx");
    root.SetString(PKey("mesh_2"), "Models/Sample/ground.rbm");
}

// The stream writes straight into the string's own memory, so the string must keep its size until
// writing is done. The buffer allows 65536 bytes; afterwards Tell gives the length written and the
// unused tail is cut off.
std::string SampleParticleFileBytes(const CPropertyContainer& root)
{
    std::string bytes(64 * 1024, '\0');
    NLibrary::CRamStream stream(static_cast<void*>(bytes.data()), bytes.size());
    if (!CParticleSampleFile::WriteBinaryContainer(stream, root))
        return {};
    bytes.resize(size_t(stream.Tell()));
    return bytes;
}

std::vector<std::pair<std::string, std::string>> SampleParticleFiles()
{
    std::vector<std::pair<std::string, std::string>> files;
    const std::pair<const char*, void (*)(CPropertyContainer&)> builders[] = {
        {"box_emitter.psmb", &SampleBoxEmitterParticles},
        {"impact_dust.psmb", &SampleImpactDustParticles},
        {"debris.psmb", &SampleMeshParticles},
        {"sparks_linked.psmb", &SampleLinkedParticles},
        {"spark_trail.psmb", &SampleSparkTrailParticles},
    };
    for (const auto& [name, build] : builders)
    {
        // A fresh root for each file keeps one system's keys out of the next. A failed
        // serialisation still adds its entry, with empty bytes.
        CPropertyContainer root;
        build(root);
        files.emplace_back(name, SampleParticleFileBytes(root));
    }
    return files;
}
bool WriteLooseParticleFiles(const std::string& folder, std::string& error)
{
    CPropertyContainer root;
    SampleBoxEmitterParticles(root);
    const std::string bytes = SampleParticleFileBytes(root);
    const std::filesystem::path path = std::filesystem::path(folder) / kLooseBoxEmitterFile;
    std::error_code code;
    std::filesystem::create_directories(path.parent_path(), code);
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // The directory error code is not read, because a missing folder shows up here as a stream
    // that failed to open. Failed serialisation ends in the same message.
    if (bytes.empty() || !out)
    {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}
} // namespace NSampleData

/*
 * Synthesises a small set of sounds, packs them into a sample bank beside a project whose events
 * play them, and reads such files back to list them or to render one subsound to WAV. Samples pass
 * from the generators through WAV encoding into the bank writer. The project refers to sounds by
 * number, so the order of the generated sounds and the order in which events join a group are part
 * of the data. The functions that touch files return false with a message in error and leave error
 * alone on success.
 */
#include "SoundBankTool.h"

#include "platform/Sound/SoundRender.h"
#include "platform/Sound/SoundResult.h"
#include "platform/System/FileSystem.h"
#include "platform/System/Random.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <numbers>

namespace NSoundBankTool
{
using namespace NPlatform;

namespace
{
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Returns a silent mono sound whose length is rounded to the nearest frame: 0.5 s at 48000 Hz
// gives 24000 samples, zeroed by resize. The generators below then overwrite every sample.
SDecodedSound MakeSound(double seconds)
{
    SDecodedSound sound;
    sound.channels = 1;
    sound.rate = kGeneratedRate;
    sound.samples.resize(size_t(std::lround(seconds * kGeneratedRate)));
    return sound;
}

// Expects value in the range -1 to 1. The amplitude halves full scale, so 1.0 becomes 16383.5 and
// rounds away from zero to 16384, and -1.0 gives -16384. Values beyond about 2 would no longer fit
// in 16 bits.
int16_t ToSample(double value) { return int16_t(std::lround(value * kGeneratedAmplitude * 32767.0)); }

// Each phase comes from the sample's index and not from a running sum, so no rounding error builds
// up. At 440 Hz, 1 s holds 440 whole periods, so the end meets the start when an event loops the
// sound.
SDecodedSound Sine(double frequency, double seconds)
{
    SDecodedSound sound = MakeSound(seconds);
    for (size_t i = 0; i < sound.samples.size(); ++i)
        sound.samples[i] = ToSample(std::sin(kTwoPi * frequency * double(i) / kGeneratedRate));
    return sound;
}

// Seeds the generator before drawing, so the same seed and length repeat the same samples.
SDecodedSound Noise(unsigned seed, double seconds)
{
    SDecodedSound sound = MakeSound(seconds);
    SRand(seed);
    // A Rand() of 0 maps to -1.0 and one of 32767 to 1.0 (32767 / 16383.5 = 2), the range ToSample
    // expects.
    for (int16_t& sample : sound.samples)
        sample = ToSample(Rand() / 16383.5 - 1.0);
    return sound;
}

// Frequency rises linearly; the phase is its integral.
SDecodedSound Chirp(double from, double to, double seconds)
{
    SDecodedSound sound = MakeSound(seconds);
    // In hertz per second: 200 to 2000 Hz over 1.5 s gives 1200.
    const double rate = (to - from) / seconds;
    for (size_t i = 0; i < sound.samples.size(); ++i)
    {
        const double t = double(i) / kGeneratedRate;
        // The factor 0.5 comes from integrating the rising frequency. Multiplying the momentary
        // frequency by t instead would sweep twice as fast and end at 200 + 2 * 1200 * 1.5 = 3800
        // Hz rather than 2000.
        sound.samples[i] = ToSample(std::sin(kTwoPi * (from * t + 0.5 * rate * t * t)));
    }
    return sound;
}

// Stores the samples as a whole WAV file, so the entry carries its own channel count and rate and
// ListBank can probe its bytes alone.
SSampleBankSource Encode(const char* name, const SDecodedSound& sound)
{
    SSampleBankSource source;
    source.name = name;
    EncodeWav(sound, source.encoded);
    return source;
}

// Builds an event that plays one subsound and leaves the fields not set here at their defaults for
// the caller to change. The number is a position in GenerateSounds' list: 0 is the sine, 1 the
// noise, 2 the chirp.
SSoundEventDesc Event(const char* name, uint32_t subsound)
{
    SSoundEventDesc event;
    event.name = name;
    event.samples.push_back({0, subsound});
    event.memoryBytes = 1024;
    return event;
}

// The bank must have been parsed from these same bytes, since entry offsets count from their
// start. An entry that cannot be probed gets the reason on its own line and the listing goes on,
// so one bad sound does not hide the others.
void ListBank(const std::vector<uint8_t>& bytes, std::ostream& out, const SSampleBankDesc& bank)
{
    out << bank.entries.size() << " subsounds\n";
    for (size_t i = 0; i < bank.entries.size(); ++i)
    {
        const SSampleBankEntry& entry = bank.entries[i];
        SSoundFormatInfo info;
        std::string error;
        char line[256];
        if (ProbeSound(bytes.data() + entry.offset, entry.size, info, error) != kSoundOk)
            std::snprintf(line, sizeof line, "%zu %s: %s\n", i, entry.name.c_str(), error.c_str());
        else
            std::snprintf(line, sizeof line, "%zu %s: %d channel(s), %d Hz, %lld frames, %.3f s\n", i,
                          entry.name.c_str(), info.channels, info.rate, static_cast<long long>(info.frames),
                          double(info.frames) / info.rate);
        out << line;
    }
}

// Groups and events appear in stored order without their numbers, so an event's index has to be
// counted from its place in the group.
void ListProject(std::ostream& out, const SSoundProjectDesc& project)
{
    out << "project " << project.name << "\n";
    for (const auto& bank : project.sampleBanks)
        out << "bank " << bank << "\n";
    for (const auto& group : project.groups)
    {
        out << "group " << group.name << " (" << group.events.size() << " events)\n";
        for (const auto& event : group.events)
            out << "  event " << event.name << (event.is3D ? " 3D" : " 2D")
                << (event.looping ? " looping" : "") << (event.streamed ? " streamed" : "")
                << (event.lookupTemplate ? " lookup" : "") << ", fade-out " << event.fadeOutMs << " ms, "
                << event.parameters.size()
                << " parameter(s), " << event.syncPoints.size() << " sync point(s)\n";
    }
    for (const auto& reverb : project.reverbs)
        out << "reverb " << reverb.index << " " << reverb.name << "\n";
}
} // namespace

// The order fixes the subsound numbers used by GenerateProject. A new sound belongs at the end, as
// one inserted earlier would make existing events play different sounds.
std::vector<SSampleBankSource> GenerateSounds()
{
    return {Encode("sine", Sine(440.0, 1.0)), Encode("noise", Noise(1234, 0.5)),
            Encode("chirp", Chirp(200.0, 2000.0, 1.5))};
}

// Fills each group and then appends a copy, so a later change to a local group or event does not
// reach the project. The groups land at indices 0 (tones) to 8 (minigames), and events are
// numbered by their place in the group, so an insertion in the middle shifts the numbers after it.
SSoundProjectDesc GenerateProject()
{
    SSoundProjectDesc project;
    project.name = "generated";
    project.sampleBanks = {kGeneratedBank};

    SSoundGroupDesc tones;
    tones.name = "tones";
    tones.events.push_back(Event("sine", 0));
    SSoundEventDesc noise = Event("noise", 1);
    noise.is3D = true;
    noise.looping = true;
    noise.minDistance = 2.0f;
    noise.maxDistance = 50.0f;
    noise.maxPlaybacks = 2;
    noise.maxPlaybackRule = ESoundMaxPlaybackRule::Fail;
    noise.fadeOutMs = 500;
    SSoundParameterDesc distance;
    distance.name = "distance";
    distance.maximum = 50.0f;
    // The volume reaches zero at 50, the same distance as the event's maxDistance.
    distance.volumeCurve = {{0.0f, 1.0f}, {50.0f, 0.0f}};
    noise.parameters.push_back(distance);
    tones.events.push_back(noise);
    SSoundEventDesc chirp = Event("chirp", 2);
    chirp.is3D = true;
    chirp.volume = 0.8f;
    SSoundParameterDesc speed;
    speed.name = "speed";
    speed.maximum = 10.0f;
    // Pitch factor 1 at speed 0, 2 at speed 10. The engine and both rustle events below reuse this
    // descriptor, so a change here alters them too.
    speed.pitchCurve = {{0.0f, 1.0f}, {10.0f, 2.0f}};
    chirp.parameters.push_back(speed);
    chirp.sustainPoints = {0.5f};
    // The second point, 1500, equals the chirp's length of 1.5 s in milliseconds.
    chirp.syncPoints = {{"start", 0}, {"top", 1500}};
    tones.events.push_back(chirp);
    // The hand-held device's interface sounds, by their slot numbers.
    for (uint32_t slot = 3; slot <= 9; ++slot)
    {
        // Sine, noise and chirp hold indices 0 to 2, so each device event's index equals its slot
        // and the group ends with ten events. Another event added before this loop would break the
        // match.
        const std::string name = "device_" + std::to_string(slot);
        SSoundEventDesc device = Event(name.c_str(), 0);
        device.volume = 0.3f;
        // The GUI's device layer forces its first parameter, the focus.
        SSoundParameterDesc focus;
        focus.name = "focus";
        device.parameters.push_back(focus);
        tones.events.push_back(device);
    }
    project.groups.push_back(tones);

    SSoundGroupDesc streams;
    streams.name = "streams";
    // The same subsound as the chirp event above, but streamed and without its 3D setting,
    // parameters and points.
    SSoundEventDesc streamed = Event("chirp_stream", 2);
    streamed.streamed = true;
    streams.events.push_back(streamed);
    SSoundEventDesc loopedStream = Event("noise_stream", 1);
    loopedStream.streamed = true;
    loopedStream.looping = true;
    streams.events.push_back(loopedStream);
    project.groups.push_back(streams);

    // A lookup bank plays its group's event 0, whose sound the game hands it.
    SSoundGroupDesc lookups;
    lookups.name = "lookup";
    SSoundEventDesc lookup = Event("lookup", 0);
    lookup.streamed = true;
    lookup.lookupTemplate = true;
    lookups.events.push_back(lookup);
    project.groups.push_back(lookups);

    // The music bank: five streamed themes with a marker at each bar, the
    // points where a waiting track takes over.
    SSoundGroupDesc music;
    music.name = "music";
    for (uint32_t theme = 0; theme < 5; ++theme)
    {
        const std::string name = "theme_" + std::to_string(theme);
        // Themes 0, 2 and 4 play the sine, 1 and 3 the chirp, so neighbouring themes sound
        // different.
        SSoundEventDesc track = Event(name.c_str(), theme % 2 == 0 ? 0 : 2);
        track.streamed = true;
        track.looping = true;
        track.volume = 0.3f;
        // Both markers lie inside the shorter of the two sounds, the 1 s sine, so they fit every
        // theme.
        track.syncPoints = {{"bar_1", 250}, {"bar_2", 750}};
        music.events.push_back(track);
    }
    project.groups.push_back(music);

    // The world's emitters: a hum that fades out over 40 m of the built-in
    // distance parameter, and a trickle of noise.
    SSoundGroupDesc world;
    world.name = "world";
    SSoundEventDesc hum = Event("hum", 0);
    hum.is3D = true;
    hum.looping = true;
    hum.volume = 0.5f;
    hum.maxDistance = 40.0f;
    SSoundParameterDesc heard;
    // The parentheses belong to the name and set it apart from the noise event's own "distance".
    // The range ends at 40, as the event's maxDistance does.
    heard.name = "(distance)";
    heard.maximum = 40.0f;
    heard.volumeCurve = {{0.0f, 1.0f}, {40.0f, 0.0f}};
    hum.parameters.push_back(heard);
    world.events.push_back(hum);
    SSoundEventDesc trickle = Event("trickle", 1);
    trickle.is3D = true;
    trickle.looping = true;
    trickle.volume = 0.4f;
    trickle.maxDistance = 30.0f;
    world.events.push_back(trickle);
    // The environment's ambience, after the emitters' two: loops and
    // details whose parameter 0 "focus" sets their level, the rain and the
    // thunder. Several may play, so that zones fading into each other do
    // not steal one another's copies.
    SSoundParameterDesc focus;
    focus.name = "focus";
    // Volume is 0 at focus 0 and full at focus 1. The focus of the device events and of the clay
    // has no such curve.
    focus.volumeCurve = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    struct SAmbienceEvent
    {
        const char* name;
        uint32_t subsound;
        bool looping;
        float volume;
        float maxDistance;
    };
    // The rows become events 2 to 8, after hum at 0 and trickle at 1: wind is 2, rain 7, thunder
    // 8. Reordering the rows renumbers the sounds.
    const SAmbienceEvent ambience[] = {{"wind", 1, true, 0.15f, 150.0f},      {"surf", 1, true, 0.2f, 150.0f},
                                       {"lapping", 1, true, 0.2f, 100.0f},    {"birdsong", 2, false, 0.2f, 80.0f},
                                       {"insects", 0, true, 0.05f, 40.0f},    {"rain", 1, true, 0.15f, 50.0f},
                                       {"thunder", 2, false, 0.5f, 5000.0f}};
    for (const SAmbienceEvent& entry : ambience)
    {
        SSoundEventDesc event = Event(entry.name, entry.subsound);
        event.is3D = true;
        event.looping = entry.looping;
        event.volume = entry.volume;
        event.maxDistance = entry.maxDistance;
        event.maxPlaybacks = 4;
        // Loops get a 500 ms fade-out; the one-shots, birdsong and thunder, get none.
        event.fadeOutMs = entry.looping ? 500 : 0;
        event.parameters.push_back(focus);
        world.events.push_back(event);
    }
    project.groups.push_back(world);

    // The interface bank: menu sounds, the traffic bed whose level follows
    // the number of vehicles heard, and a vehicle's engine whose pitch
    // follows its speed.
    SSoundGroupDesc interface;
    interface.name = "interface";
    SSoundEventDesc click = Event("click", 0);
    click.volume = 0.3f;
    interface.events.push_back(click);
    SSoundEventDesc select = Event("select", 2);
    select.volume = 0.3f;
    interface.events.push_back(select);
    // Placed at the listener, so 3D.
    SSoundEventDesc traffic = Event("traffic", 1);
    traffic.is3D = true;
    traffic.looping = true;
    SSoundParameterDesc vehicles;
    vehicles.name = "vehicles";
    vehicles.maximum = 10.0f;
    // The looping bed is silent at 0 vehicles and reaches full level at 10, the parameter's
    // maximum.
    vehicles.volumeCurve = {{0.0f, 0.0f}, {10.0f, 1.0f}};
    traffic.parameters.push_back(vehicles);
    interface.events.push_back(traffic);
    SSoundEventDesc engine = Event("engine", 1);
    engine.is3D = true;
    engine.looping = true;
    engine.maxDistance = 100.0f;
    engine.parameters.push_back(speed);
    interface.events.push_back(engine);
    project.groups.push_back(interface);

    // The shooting range: the trap house plays sound 8 where a clay ends;
    // the sounds before it are the range's short ticks.
    SSoundGroupDesc range;
    range.name = "range";
    // Eight ticks take indices 0 to 7, which puts clay_break at 8. Changing the count would move
    // it.
    for (uint32_t index = 0; index < 8; ++index)
    {
        const std::string name = "range_tick_" + std::to_string(index);
        SSoundEventDesc tick = Event(name.c_str(), 0);
        tick.volume = 0.2f;
        range.events.push_back(tick);
    }
    SSoundEventDesc shatter = Event("clay_break", 1);
    shatter.is3D = true;
    shatter.volume = 0.6f;
    shatter.maxDistance = 120.0f;
    // The trap house's emitter sets its parameter 0 from the focus.
    SSoundParameterDesc clayFocus;
    clayFocus.name = "focus";
    shatter.parameters.push_back(clayFocus);
    range.events.push_back(shatter);
    project.groups.push_back(range);

    // The characters' bank: voices by the expression table's sound ids (1
    // a pain grunt, 2 a breath), the rustle of running clothes (7: parameter
    // 0 its level 0..20, 1 the speed) and the rustle of brushed vegetation
    // (8, placed at the player: parameter 0 the speed, 2 the vegetation
    // level, 3 the contact).
    SSoundGroupDesc characters;
    characters.name = "characters";
    const char* const voices[] = {"voice_0", "pain", "breath", "voice_3", "voice_4", "voice_5", "voice_6"};
    for (uint32_t index = 0; index < 7; ++index)
    {
        // Index 1, the pain, plays the chirp and the other voices play noise. The loop count must
        // match the array, and seven voices at 0 to 6 are what keeps the two rustles at 7 and 8.
        SSoundEventDesc voice = Event(voices[index], index == 1 ? 2 : 1);
        voice.volume = index == 2 ? 0.3f : 0.5f;
        // Voiced where the character stands, heard as far as expressions reach.
        voice.is3D = true;
        voice.maxDistance = 50.0f;
        characters.events.push_back(voice);
    }
    SSoundParameterDesc level;
    level.name = "level";
    level.maximum = 20.0f;
    level.volumeCurve = {{0.0f, 0.0f}, {20.0f, 1.0f}};
    SSoundParameterDesc unused;
    unused.name = "unused";
    SSoundEventDesc clothes = Event("movement_rustle", 1);
    clothes.looping = true;
    clothes.volume = 0.4f;
    clothes.fadeOutMs = 300;
    clothes.parameters = {level, speed};
    characters.events.push_back(clothes);
    SSoundParameterDesc brushed;
    brushed.name = "vegetation";
    brushed.volumeCurve = {{0.0f, 0.0f}, {1.0f, 1.0f}};
    SSoundParameterDesc contact;
    contact.name = "contact";
    contact.maximum = 2.0f;
    SSoundEventDesc leaves = Event("vegetation_rustle", 1);
    leaves.is3D = true;
    leaves.looping = true;
    leaves.volume = 0.4f;
    leaves.maxDistance = 20.0f;
    leaves.fadeOutMs = 300;
    // The list order gives the parameter numbers: speed 0, the filler 1, vegetation 2, contact 3.
    // Without the filler the last two would each move down by one.
    leaves.parameters = {speed, unused, brushed, contact};
    characters.events.push_back(leaves);
    project.groups.push_back(characters);

    // The GPS minigames' blips and jingles, by the sound ids the games play:
    // short tones on the three voices of a game, the higher ids the ball
    // game's, the lower the lane game's.
    SSoundGroupDesc minigames;
    minigames.name = "minigames";
    for (uint32_t index = 0; index < kMiniGameSounds; ++index)
    {
        const std::string name = "minigame_" + std::to_string(index);
        // Indices 1, 4, 7, 10, 13 and 16 play the chirp, the rest the sine, so each run of three
        // ids goes sine, chirp, sine.
        SSoundEventDesc blip = Event(name.c_str(), index % 3 == 1 ? 2 : 0);
        blip.volume = 0.25f;
        minigames.events.push_back(blip);
    }
    project.groups.push_back(minigames);

    SSoundReverbPresetDesc generic;
    generic.name = "generic";
    SSoundReverbPresetDesc forest;
    forest.name = "forest";
    // A reverb preset carries its index explicitly, whereas an event's number is its place in the
    // list.
    forest.index = 1;
    forest.properties.density = 0.5f;
    forest.properties.decayTime = 1.0f;
    forest.properties.gainHF = 0.6f;
    project.reverbs = {generic, forest};
    return project;
}

// Reads in chunks, so the size need not be known beforehand. The vector is emptied even if the
// open fails, and after a read error it holds the part read so far. An empty file succeeds with no
// bytes.
bool ReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    FILE* file = OpenFile(path, "rb");
    if (!file)
    {
        error = "cannot open \"" + path + "\"";
        return false;
    }
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    // fread returns 0 both at the end of the file and on an error, so ferror has to tell them
    // apart before the file is closed.
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok)
        error = "cannot read \"" + path + "\"";
    return ok;
}

// Replaces an existing file. Empty bytes succeed and leave an empty file, because fwrite then
// returns 0, the count asked for. A failed write can leave a partial file behind.
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    FILE* file = OpenFile(path, "wb");
    bool ok = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first in the expression so that it runs even after a short write. Its result
    // counts, since buffered data may fail to reach the disk only at this point.
    if (file)
        ok = std::fclose(file) == 0 && ok;
    if (!ok)
        error = "cannot write \"" + path + "\"";
    return ok;
}

// The bank goes first; if it fails, the project is not written. If only the project fails, the new
// bank stays in the folder.
bool WriteGenerated(const std::string& folder, std::string& error)
{
    if (!CreateDirectories(folder))
    {
        error = "cannot create \"" + folder + "\"";
        return false;
    }
    return WriteFileBytes(folder + "/" + kGeneratedBank, WriteSampleBank(GenerateSounds()), error) &&
           WriteFileBytes(folder + "/" + kGeneratedProject, WriteSoundProject(GenerateProject()), error);
}

// Tells the kind of file by its content, not its extension: the bank parser tries first, then the
// project parser.
bool ListFile(const std::string& path, std::ostream& out, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(path, bytes, error))
        return false;
    std::string reason;
    SSampleBankDesc bank;
    const int32_t bankResult = ParseSampleBank(bytes.data(), bytes.size(), bank, reason);
    if (bankResult == kSoundOk)
    {
        ListBank(bytes, out, bank);
        return true;
    }
    // A file with these first four bytes is a bank that failed to parse. The project parser is
    // skipped for it, so that the message keeps the bank parser's reason. The size test comes
    // first so that a short file is not indexed past its end.
    const bool isBank =
        bytes.size() >= 4 && bytes[0] == 'T' && bytes[1] == 'V' && bytes[2] == 'S' && bytes[3] == 'B';
    if (!isBank)
    {
        SSoundProjectDesc project;
        if (ParseSoundProject(bytes.data(), bytes.size(), project, reason) == kSoundOk)
        {
            ListProject(out, project);
            return true;
        }
    }
    error = "\"" + path + "\" is refused: " + reason;
    return false;
}

// The WAV is opened only after rendering and encoding have succeeded, so a refused index leaves an
// existing file at wavPath untouched.
bool PlayToWav(const std::string& bankPath, uint32_t index, const std::string& wavPath, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!ReadFileBytes(bankPath, bytes, error))
        return false;
    SDecodedSound mix;
    std::string reason;
    if (RenderSubSound(bytes.data(), bytes.size(), index, mix, reason) != kSoundOk)
    {
        error = "\"" + bankPath + "\": " + reason;
        return false;
    }
    std::vector<uint8_t> wav;
    if (!EncodeWav(mix, wav))
    {
        error = "cannot encode the mix";
        return false;
    }
    return WriteFileBytes(wavPath, wav, error);
}
} // namespace NSoundBankTool

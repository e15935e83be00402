/*
 * Command line front end of the sound probe, with two modes. By default it plays one sound, writes
 * the mix to a WAV file and prints each channel's level and frequency; with --walk it moves a
 * listener through a landscape and prints the ambience. Options come in name and value pairs, and
 * a malformed one ends the run before any sound system is started. The exit code is 0 on success,
 * 1 when the probe fails and 2 for wrong usage.
 */
#include "SoundProbe.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <string>

namespace
{
int Usage()
{
    std::fputs("usage: soundprobe <data folder> <out.wav> [--bank N] [--sound N | --cue NAME]\n"
               "                  [--at X,Y,Z] [--listener-velocity X,Y,Z] [--frames N]\n"
               "       soundprobe <data folder> --walk [--from X] [--to X] [--speed S]\n",
               stderr);
    return 2;
}

// Takes the whole text or nothing: empty text, trailing characters and values outside plus or
// minus 2147483647 are refused, and out is then left unchanged.
bool ParseInt(const char* text, int32_t& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < -2147483647L || value > 2147483647L)
        return false;
    out = int32_t(value);
    return true;
}

// Needs exactly three numbers joined by commas, such as "1,0,-2.5"; out is written only when all
// three parse.
bool ParseVector(const char* text, CVector3f& out)
{
    float values[3] = {};
    const char* cursor = text;
    for (int i = 0; i < 3; ++i)
    {
        char* end = nullptr;
        values[i] = std::strtof(cursor, &end);
        if (end == cursor || (i < 2 && *end != ',') || (i == 2 && *end))
            return false;
        // Skips the comma. After the third number this points past the terminator, but the loop
        // ends before reading it.
        cursor = end + 1;
    }
    out = CVector3f(values[0], values[1], values[2]);
    return true;
}

// Unlike the other parsers it writes out even on failure, so callers must give up when it returns
// false. Infinities and NaN are refused.
bool ParseFloat(const char* text, float& out)
{
    char* end = nullptr;
    out = std::strtof(text, &end);
    return *text && !*end && std::isfinite(out);
}

// Walks the listener over the probe's landscape and prints what the ambience makes of it.
int Walk(int argc, char** argv)
{
    NSoundProbe::SWalkOptions options;
    options.dataFolder = argv[1];
    for (int i = 3; i < argc; i += 2)
    {
        if (i + 1 >= argc)
            return Usage();
        const std::string option = argv[i];
        bool ok = false;
        if (option == "--from")
            ok = ParseFloat(argv[i + 1], options.from);
        else if (option == "--to")
            ok = ParseFloat(argv[i + 1], options.to);
        else if (option == "--speed")
            ok = ParseFloat(argv[i + 1], options.speed) && options.speed > 0.0f && options.speed <= 100.0f;
        if (!ok)
            return Usage();
    }
    // Two finite but huge ends can overflow to infinity here, which this comparison also refuses.
    if (std::fabs(options.to - options.from) > 100000.0f)
        return Usage();
    NSoundProbe::SWalkResult result;
    std::string error;
    if (!NSoundProbe::RunEnvironmentWalk(options, result, std::cout, error))
    {
        std::fprintf(stderr, "soundprobe: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Tested first, because otherwise "--walk" would be taken as the name of the WAV file.
    if (argc >= 3 && std::string(argv[2]) == "--walk")
        return Walk(argc, argv);
    if (argc < 3)
        return Usage();
    NSoundProbe::SProbeOptions options;
    options.dataFolder = argv[1];
    const std::string wavPath = argv[2];
    // The condition amounts to i < argc, so a last option without a value still enters the loop
    // and gets the usage text.
    for (int i = 3; i + 1 < argc + 1; i += 2)
    {
        if (i + 1 >= argc)
            return Usage();
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        // Stays false for an unknown option name.
        bool ok = false;
        if (option == "--bank")
            ok = ParseInt(value, options.bankId);
        else if (option == "--sound")
            ok = ParseInt(value, options.soundId);
        else if (option == "--cue")
            ok = *(options.cue = value).c_str() != '\0';
        else if (option == "--frames")
            ok = ParseInt(value, options.frames) && options.frames > 0 && options.frames <= 100000;
        else if (option == "--at")
            ok = ParseVector(value, options.position);
        else if (option == "--listener-velocity")
            ok = ParseVector(value, options.listenerVelocity);
        if (!ok)
            return Usage();
    }
    NSoundProbe::SProbeResult result;
    std::string error;
    if (!NSoundProbe::RunSoundProbe(options, result, error) ||
        !NSoundProbe::WriteProbeWav(wavPath, result, error))
    {
        std::fprintf(stderr, "soundprobe: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %d channels, %d Hz, %zu frames\n", wavPath.c_str(), result.channels, result.rate,
                result.mix.size() / size_t(result.channels));
    for (size_t channel = 0; channel < result.levels.size(); ++channel)
        std::printf("channel %zu: level %.4f, %.1f Hz\n", channel, result.levels[channel],
                    result.frequencies[channel]);
    return 0;
}

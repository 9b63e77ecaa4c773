// brelvon-gif-quality: how closely an animated GIF shows its source frames.
//
//   brelvon-gif-quality [--delay CS | --delays CS,CS,..] [--per-frame] [--dump DIR] GIF SOURCE.png...
//
// The GIF is composed as a viewer shows it; each source frame (shown for --delay hundredths of a
// second, 10 by default, or its own entry of --delays) is compared with what is on screen at the
// middle of its interval. Prints one line:
//   frames=N gif_frames=M duration_cs=G/S psnr_mean=.. psnr_worst=.. worst_frame=I ssim_mean=..
//   banding=.. banding_worst=..
// psnr_mean comes from the mean squared error over all source frames; "inf" means exact. banding is
// the low-frequency luma error in the smooth parts of the sources (bandingError in GifQuality.h),
// over all frames together; banding_worst the highest of one frame.
// --per-frame adds one line per source frame; --dump writes what is on screen for each source frame
// as DIR/shown_NNNN.png (numbered from 1, like the sources of bench/quality.sh).
#include "GifQuality.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using namespace brelvon::bench;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: brelvon-gif-quality [--delay CS | --delays CS,CS,..] [--per-frame] [--dump DIR] GIF SOURCE.png...\n");
    return 2;
}

std::string formatDb(double value) {
    if (std::isinf(value)) return "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

bool parseDelay(const std::string& text, int& delay) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) return false;
    delay = static_cast<int>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int uniformDelay = 10;
    std::vector<int> delays;
    bool perFrame = false;
    std::string dumpDir;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--delay" && i + 1 < argc) {
            if (!parseDelay(argv[++i], uniformDelay)) return usage();
        } else if (arg == "--delays" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            std::string item;
            while (std::getline(list, item, ',')) {
                int delay = 0;
                if (!parseDelay(item, delay)) return usage();
                delays.push_back(delay);
            }
        } else if (arg == "--per-frame") {
            perFrame = true;
        } else if (arg == "--dump" && i + 1 < argc) {
            dumpDir = argv[++i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 2) return usage();
    const std::string gifPath = positional.front();
    const std::vector<std::string> sourcePaths(positional.begin() + 1, positional.end());
    if (delays.empty()) delays.assign(sourcePaths.size(), uniformDelay);
    if (delays.size() != sourcePaths.size()) {
        std::fprintf(stderr, "brelvon-gif-quality: %zu delays for %zu source frames\n", delays.size(), sourcePaths.size());
        return 2;
    }

    std::string error;
    std::vector<ShownFrame> shown;
    if (!composeGif(gifPath, shown, error)) {
        std::fprintf(stderr, "brelvon-gif-quality: %s\n", error.c_str());
        return 1;
    }
    std::vector<RgbImage> sources(sourcePaths.size());
    for (std::size_t i = 0; i < sourcePaths.size(); ++i) {
        if (!readPng(sourcePaths[i], sources[i], error)) {
            std::fprintf(stderr, "brelvon-gif-quality: %s\n", error.c_str());
            return 1;
        }
    }
    QualityScore score;
    if (!scoreAnimation(sources, delays, shown, score, error)) {
        std::fprintf(stderr, "brelvon-gif-quality: %s: %s\n", gifPath.c_str(), error.c_str());
        return 1;
    }
    std::printf("frames=%d gif_frames=%d duration_cs=%ld/%ld psnr_mean=%s psnr_worst=%s worst_frame=%d ssim_mean=%.4f "
                "banding=%.3f banding_worst=%.3f\n",
                score.sourceFrames, score.gifFrames, score.gifDurationCs, score.sourceDurationCs,
                formatDb(score.meanPsnr).c_str(), formatDb(score.worstPsnr).c_str(), score.worstFrame + 1,
                score.meanSsim, score.banding, score.worstBanding);
    if (perFrame) {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            std::printf("frame=%zu psnr=%s ssim=%.4f banding=%.3f\n", i + 1, formatDb(score.framePsnr[i]).c_str(),
                        score.frameSsim[i], score.frameBanding[i]);
        }
    }
    if (!dumpDir.empty()) {
        const std::vector<int> onScreen = mapSourceToShown(delays, shown);
        for (std::size_t i = 0; i < onScreen.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/shown_%04zu.png", i + 1);
            if (!writePng(dumpDir + name, shown[onScreen[i]].picture, error)) {
                std::fprintf(stderr, "brelvon-gif-quality: %s\n", error.c_str());
                return 1;
            }
        }
    }
    return 0;
}

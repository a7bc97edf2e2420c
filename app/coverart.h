// The picture that shows a track on the desktop (the art of the MPRIS player).
// Plain functions without windows.
#pragma once

#include <string>

// The front cover `mediaFile` carries in its tags, written once into
// `cacheFolder` under a name made from its bytes (so that the tracks of an
// album share one file), else a cover file in the folder `beside`: "cover",
// "folder" or "front" with ".jpg", ".jpeg" or ".png", in any case. The
// picture's path; empty when there is none (or the cache cannot be written).
std::string CoverArtOf(const std::string& mediaFile, const std::string& beside,
                       const std::string& cacheFolder);

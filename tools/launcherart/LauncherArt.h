#pragma once

#include <string>

// Draws the launcher's bitmaps (the start window's background, the window icon and every
// language's button pictures) from a description: each picture is a small movie drawn by the
// movie kit on the CPU device and written as PNG "<id>.png" into the output folder. Button
// movies name their caption "$CAPTION"; pure black stays black (the launcher shows it as
// transparent).
bool DrawLauncherArt(const std::string& descriptionPath, const std::string& outputFolder,
                     std::string& error);

// fixed_colours.h - the colours the design fixes on the lookup pages, each
// text colour with its background: a fixed colour on the desktop's own
// background (blue on a dark palette's near-black, the palette's light text
// on light grey) cannot be read, so neither is ever left to the palette.
#pragma once

namespace mendrel {

// The one-line code box and the title line: black on light grey.
inline constexpr const char* kGreyBox = "color: #000000; background-color: #E0E0E0;";
// The result lists: blue on white.
inline constexpr const char* kBlueList = "color: #0000FF; background-color: #FFFFFF;";

}  // namespace mendrel

// The arithmetic of the video window's aspect rule, free of widgets.
//
// The aspect is the outer height of the video window per unit of its outer
// width: the video's height plus the frame of a window, over the video's width.
// Results are rounded toward zero.
#pragma once

// The aspect for a video of `w` × `h` pixels shown in a window whose frame adds
// `frameHeight` pixels to the height; 0 (no aspect rule) when `w` is 0 or less,
// as some media report no width.
long double VideoAspectFor(int w, int h, int frameHeight);

// The outer height that goes with `outerWidth`; `aspect` must be greater than 0.
int HeightForWidth(int outerWidth, long double aspect);

// The outer width that goes with `outerHeight`; `aspect` must be greater than 0.
int WidthForHeight(int outerHeight, long double aspect);

#include "app/videoaspect.h"

long double VideoAspectFor(int w, int h, int frameHeight) {
    if (w <= 0) {
        return 0;
    }
    return (static_cast<long double>(h) + frameHeight) / w;
}

int HeightForWidth(int outerWidth, long double aspect) {
    return static_cast<int>(outerWidth * aspect);
}

int WidthForHeight(int outerHeight, long double aspect) {
    return static_cast<int>(outerHeight / aspect);
}

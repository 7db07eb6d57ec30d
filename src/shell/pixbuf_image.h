#pragma once

#include "common/rgba_image.h"
#include "platform/linux/glib_ptr.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace murmaline::shell {

// A pixbuf holding a copy of the image's pixels; null for an invalid image.
platform::linux_desktop::GObjectPtr<GdkPixbuf> pixbuf_from_image(common::RgbaImage const& image);

}

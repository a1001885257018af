// The resource-id range of one X connection. Kept apart: Xlibint.h defines
// much (min and max among it) that other files must not see.
#include "platform/linux/x11/x11_display.h"

#include <X11/Xlibint.h>

namespace kittora::x11 {

ClientIds client_ids(Display* dpy) { return ClientIds{dpy->resource_base, dpy->resource_mask}; }

}  // namespace kittora::x11

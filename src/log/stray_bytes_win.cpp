/*
 * Windows' answer for AppendEscaped; the included extern declaration gives this const external
 * linkage.
 */
#include "stray_bytes.h"

namespace logutility {

const bool kStrayC1BytesAreControls = false;

}  // namespace logutility

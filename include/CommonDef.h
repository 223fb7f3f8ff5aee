/** @file CommonDef.h
 *
 * The whole exported interface of CommonDef in one include. Valid C as well
 * as C++; the exported classes are visible to C++ only. The version the host
 * compiles against comes with it (CommonDefVersion.h).
 */
#ifndef COMMONDEF_H
#define COMMONDEF_H

#include "CommonDefContext.h"
#include "CommonDefPlugin.h"
#include "CommonDefVersion.h"

#ifdef __cplusplus
#  include "CommonDefGuid.h"
#  include "CommonDefSettings.h"
#endif

#endif /* COMMONDEF_H */

// File: context_pools.h
//
// The four identifier pools of the library, one per kind of context record.
// They are static objects of one translation unit, constructed at load in the
// order device, channel, codec, window and destroyed at unload in the reverse
// order; records still alive then are not touched.
#ifndef COMMONDEF_CONTEXT_CONTEXT_POOLS_H
#define COMMONDEF_CONTEXT_CONTEXT_POOLS_H

#include "context/context_id_pool.h"

namespace CommonDef::internal {

extern ContextIdPool devicePool;
extern ContextIdPool channelPool;
extern ContextIdPool codecPool;
extern ContextIdPool windowPool;

}  // namespace CommonDef::internal

#endif  // COMMONDEF_CONTEXT_CONTEXT_POOLS_H

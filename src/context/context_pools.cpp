#include "context/context_pools.h"

namespace CommonDef::internal {

// Defined together, in this order, so that their construction order at load
// is fixed.
ContextIdPool devicePool;
ContextIdPool channelPool;
ContextIdPool codecPool;
ContextIdPool windowPool;

}  // namespace CommonDef::internal

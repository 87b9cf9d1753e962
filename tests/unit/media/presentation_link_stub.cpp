// Desktop holds the floating player's presentation, whose destructor lives in
// the floating area's library, which this area's suites do not link. These
// suites never start an artwork fetch, so destroying a Desktop needs only the
// members' own destructors. The definition is weak: where the real one is
// linked in, it wins.
#include "floating/presentation.h"

namespace orvina {

__attribute__((weak)) notchPresentation::~notchPresentation() {}

}  // namespace orvina

// Placeholder: the WebKitGTK shell is being written.
#include "shell/shell.h"
namespace orvina::shell {
Result<RunOutcome> run(const Options&) { return makeError("shell not built yet"); }
}

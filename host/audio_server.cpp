// Placeholder until the loopback audio server lands: local audio is served
// through the page's own origin only.
#include "host/audio_server.h"

namespace orvina {

Result<AudioServer> startAudioServer(http::Handler) { return AudioServer{}; }

}  // namespace orvina

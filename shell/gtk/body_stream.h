// A GInputStream that pulls a response body from an http::BodySource. WebKit
// reads it asynchronously; GIO runs each blocking read on a worker thread.
#pragma once

#include <memory>

#include <gio/gio.h>

#include "common/http/http_message.h"

namespace orvina::shell {

GInputStream* newBodyStream(std::unique_ptr<http::BodySource> body);

}  // namespace orvina::shell

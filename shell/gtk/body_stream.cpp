/*
 * Adapts a C++ body source to GObject's stream interface, so that GIO callers can read it.
 * newBodyStream hands the source to a fresh stream object, whose read function forwards to it. The
 * stream owns the source from then on and deletes it on close, or at finalization if it is still
 * there.
 */
#include "shell/gtk/body_stream.h"

G_BEGIN_DECLS
#define ORVINA_TYPE_BODY_STREAM (orvina_body_stream_get_type())
G_DECLARE_FINAL_TYPE(OrvinaBodyStream, orvina_body_stream, ORVINA, BODY_STREAM, GInputStream)
G_END_DECLS

struct _OrvinaBodyStream {
    GInputStream parent;
    orvina::http::BodySource* body;
};

G_DEFINE_TYPE(OrvinaBodyStream, orvina_body_stream, G_TYPE_INPUT_STREAM)

static gssize orvinaBodyStreamRead(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
    auto* self = ORVINA_BODY_STREAM(stream);
    // Without a source, because none was given or the stream was closed, a read reports the end of
    // the data, which GIO expresses as 0.
    if (!self->body) return 0;
    std::int64_t read = self->body->read(static_cast<char*>(buffer), count);
    if (read < 0) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "could not read the response body");
        return -1;
    }
    return static_cast<gssize>(read);
}

static gboolean orvinaBodyStreamClose(GInputStream* stream, GCancellable*, GError**) {
    auto* self = ORVINA_BODY_STREAM(stream);
    delete self->body;
    // Cleared so that the finalizer, which deletes `body` too, finds null and does nothing.
    self->body = nullptr;
    return TRUE;
}

static void orvinaBodyStreamFinalize(GObject* object) {
    auto* self = ORVINA_BODY_STREAM(object);
    delete self->body;
    self->body = nullptr;
    G_OBJECT_CLASS(orvina_body_stream_parent_class)->finalize(object);
}

static void orvina_body_stream_class_init(OrvinaBodyStreamClass* klass) {
    G_INPUT_STREAM_CLASS(klass)->read_fn = orvinaBodyStreamRead;
    G_INPUT_STREAM_CLASS(klass)->close_fn = orvinaBodyStreamClose;
    G_OBJECT_CLASS(klass)->finalize = orvinaBodyStreamFinalize;
}

static void orvina_body_stream_init(OrvinaBodyStream* self) { self->body = nullptr; }

namespace orvina::shell {

GInputStream* newBodyStream(std::unique_ptr<http::BodySource> body) {
    auto* stream = static_cast<OrvinaBodyStream*>(g_object_new(ORVINA_TYPE_BODY_STREAM, nullptr));
    stream->body = body.release();
    return G_INPUT_STREAM(stream);
}

}  // namespace orvina::shell

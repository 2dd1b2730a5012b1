/*
 * Serves registered URL schemes to WebKit: each request's URL, method and headers are collected on
 * the main thread, the body is read and the handler runs on a global dispatch queue, and the
 * answer is built back on the main loop. A file body is streamed through a GInputStream subclass
 * that reads ahead a block at a time on GIO worker threads; an in-memory body is copied into a
 * memory stream. Once a context is attached, every registered scheme, including later ones, is
 * registered with it once, marked secure and CORS-enabled.
 */
#include "platform/webkitgtk/CustomSchemes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/DispatchQueue.h"
#include "platform/MainLoop.h"
#include "platform/URLSchemeHandler.h"
#include "platform/webkitgtk/SoupHeaders.h"

namespace {

// A stream over `end - next` bytes of an open file from `next`. WebKit reads it in small
// pieces on the main thread; the file is read ahead a large block at a time on GIO's
// worker threads, and pieces already read are handed over at once, so neither the
// main thread waits for the disk nor each small piece costs a trip to another thread.
constexpr std::size_t kReadAhead = 1 << 20;

struct RangeState {
    std::shared_ptr<platform::FileDescriptor> file;
    std::uint64_t next = 0;  // file offset of the byte after the buffer
    // The offset one past the last byte to serve; reading stops there even when the file is
    // longer.
    std::uint64_t end = 0;
    std::vector<char> buffer;
    std::size_t bufferAt = 0;  // first byte of the buffer not handed over yet
};

struct HsFileRangeStream {
    GInputStream parent;
    // Owned by the stream and deleted at finalize; while it is null, reads return end of stream.
    RangeState* state;
};

struct HsFileRangeStreamClass {
    GInputStreamClass parentClass;
};

G_DEFINE_TYPE(HsFileRangeStream, hs_file_range_stream, G_TYPE_INPUT_STREAM)

// Hands over buffered bytes; nothing when the buffer is empty.
gsize takeBuffered(RangeState& state, void* out, gsize count) {
    // Never hands over more than count: with 1 MiB buffered, bufferAt at 1048476 and count 4096,
    // 100 bytes go out.
    const gsize available = state.buffer.size() - state.bufferAt;
    const gsize n = available < count ? available : count;
    std::memcpy(out, state.buffer.data() + state.bufferAt, n);
    state.bufferAt += n;
    return n;
}

// Reads the next block into the buffer (blocking); false with the error set on failure.
bool fill(RangeState& state, GError** error) {
    state.buffer.clear();
    state.bufferAt = 0;
    // A closed stream (file reset) and a range already read both leave an empty buffer, which
    // reads as end of stream.
    if (!state.file || state.next >= state.end) return true;
    const std::uint64_t left = state.end - state.next;
    // Reads the smaller of what is left and kReadAhead: a 300-byte range reads 300 bytes, a 5 MiB
    // range reads 1 MiB and refills four more times.
    state.buffer.resize(left < kReadAhead ? static_cast<std::size_t>(left) : kReadAhead);
    for (;;) {
        const ssize_t n = ::pread(state.file->get(), state.buffer.data(), state.buffer.size(),
                                  static_cast<off_t>(state.next));
        // Interrupted reads are retried; other errors clear the buffer and become a GIO error from
        // errno.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            state.buffer.clear();
            g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), g_strerror(code));
            return false;
        }
        // A short read shrinks the buffer to what was read, and next moves by the same amount so
        // the following fill starts there.
        state.buffer.resize(static_cast<std::size_t>(n));
        state.next += static_cast<std::uint64_t>(n);
        // A file that shrank ends the body early rather than hanging.
        if (n == 0) state.next = state.end;
        return true;
    }
}

gssize rangeStreamRead(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                       GError** error) {
    RangeState* state = reinterpret_cast<HsFileRangeStream*>(stream)->state;
    if (!state) return 0;
    // The disk is read only when the buffer is drained; otherwise buffered bytes come back without
    // blocking.
    if (state->bufferAt == state->buffer.size() && !fill(*state, error)) return -1;
    return static_cast<gssize>(takeBuffered(*state, buffer, count));
}

struct PendingRead {
    void* buffer;
    gsize count;
};

void readInThread(GTask* task, gpointer source, gpointer data, GCancellable*) {
    auto* pending = static_cast<PendingRead*>(data);
    GError* error = nullptr;
    const gssize n =
        rangeStreamRead(G_INPUT_STREAM(source), pending->buffer, pending->count, nullptr, &error);
    if (n < 0) {
        g_task_return_error(task, error);
    } else {
        g_task_return_int(task, n);
    }
}

void rangeStreamReadAsync(GInputStream* stream, void* buffer, gsize count, int priority,
                          GCancellable* cancellable, GAsyncReadyCallback callback,
                          gpointer userData) {
    GTask* task = g_task_new(stream, cancellable, callback, userData);
    g_task_set_priority(task, priority);
    RangeState* state = reinterpret_cast<HsFileRangeStream*>(stream)->state;
    // Answered at once on the calling thread when bytes are buffered, the range is exhausted or
    // the stream has no state; only a drained buffer with more to read goes to a worker thread.
    if (!state || state->bufferAt < state->buffer.size() || state->next >= state->end) {
        g_task_return_int(task,
                          state ? static_cast<gssize>(takeBuffered(*state, buffer, count)) : 0);
    } else {
        // The caller's buffer and count travel with the task; the worker fills the buffer through
        // the same blocking read.
        g_task_set_task_data(task, new PendingRead{buffer, count},
                             [](gpointer p) { delete static_cast<PendingRead*>(p); });
        g_task_run_in_thread(task, readInThread);
    }
    // The task holds itself while it runs in the thread, so this reference can be dropped now.
    g_object_unref(task);
}

gssize rangeStreamReadFinish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

gboolean rangeStreamClose(GInputStream* stream, GCancellable*, GError**) {
    RangeState* state = reinterpret_cast<HsFileRangeStream*>(stream)->state;
    // Closing drops this stream's share of the file descriptor; the state itself lives until
    // finalize.
    if (state) state->file.reset();
    return TRUE;
}

void rangeStreamFinalize(GObject* object) {
    auto* self = reinterpret_cast<HsFileRangeStream*>(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(hs_file_range_stream_parent_class)->finalize(object);
}

void hs_file_range_stream_class_init(HsFileRangeStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = rangeStreamFinalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = rangeStreamRead;
    G_INPUT_STREAM_CLASS(klass)->read_async = rangeStreamReadAsync;
    G_INPUT_STREAM_CLASS(klass)->read_finish = rangeStreamReadFinish;
    G_INPUT_STREAM_CLASS(klass)->close_fn = rangeStreamClose;
}

void hs_file_range_stream_init(HsFileRangeStream* self) {
    self->state = nullptr;
}

GInputStream* bodyStream(const platform::SchemeResponse& response, gint64& length) {
    if (response.file) {
        auto* stream =
            static_cast<HsFileRangeStream*>(g_object_new(hs_file_range_stream_get_type(), nullptr));
        stream->state = new RangeState();
        stream->state->file = response.file;
        stream->state->next = response.offset;
        stream->state->end = response.offset + response.length;
        // For a file the length is the range, not the file size: offset 100 and length 50 serve
        // bytes 100 to 149.
        length = static_cast<gint64>(response.length);
        return G_INPUT_STREAM(stream);
    }
    length = static_cast<gint64>(response.body.size());
    // The bytes are copied because the response is freed when the posted task ends, while the
    // stream is read later; g_free releases the copy.
    return g_memory_input_stream_new_from_data(
        g_memdup2(response.body.data(), response.body.size()), length, g_free);
}

void finish(WebKitURISchemeRequest* request, const platform::SchemeResponse& response) {
    gint64 length = 0;
    GInputStream* stream = bodyStream(response, length);
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.statusCode), nullptr);
    // An empty mime type is sent as application/octet-stream.
    const char* type =
        response.mimeType.empty() ? "application/octet-stream" : response.mimeType.c_str();
    webkit_uri_scheme_response_set_content_type(reply, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // replace keeps one value per name, and the later Content-Type and Content-Length override any
    // the handler set.
    for (const auto& [name, value] : response.headers) {
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    // The headers set here are all the page's fetch() sees: without the type among them
    // a response's blob() has none.
    soup_message_headers_replace(headers, "Content-Type", type);
    soup_message_headers_replace(headers, "Content-Length", std::to_string(length).c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
}

// The whole body, up to the limit; false when it is larger or cannot be read.
bool readBody(GInputStream* stream, std::vector<std::uint8_t>& body) {
    constexpr std::size_t kPiece = 1 << 20;
    for (;;) {
        const std::size_t at = body.size();
        // The body grows 1 MiB at a time; once more than kMaxBodyBytes has been read, the next
        // turn gives up.
        if (at > platform::SchemeRequest::kMaxBodyBytes) return false;
        body.resize(at + kPiece);
        gsize n = 0;
        if (!g_input_stream_read_all(stream, body.data() + at, kPiece, &n, nullptr, nullptr)) {
            body.clear();
            return false;
        }
        body.resize(at + n);
        // A short piece means the stream ended; the body passes only if its final size is within
        // the limit.
        if (n < kPiece) return body.size() <= platform::SchemeRequest::kMaxBodyBytes;
    }
}

void onRequest(WebKitURISchemeRequest* request, gpointer) {
    platform::SchemeRequest question;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    question.url = uri ? uri : "";
    if (const char* method = webkit_uri_scheme_request_get_http_method(request))
        question.method = method;
    question.headers =
        platform::copySoupHeaders(webkit_uri_scheme_request_get_http_headers(request));
    const char* scheme = webkit_uri_scheme_request_get_scheme(request);
    // The handler is looked up now, on the main thread; a scheme with no handler answers 404
    // later.
    auto handler = platform::URLSchemeRegistry::handlerFor(scheme ? scheme : "");
    // A body (a POST's) is read on the worker, like the answer is made there.
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    // Keeps the request alive across both thread hops; released after finish().
    g_object_ref(request);
    platform::DispatchQueue::globalAsync(
        [request, handler, body, question = std::move(question)]() mutable {
            platform::SchemeResponse response;
            // A missing body counts as read; one too large or unreadable answers 413 without
            // calling the handler.
            const bool bodyRead = !body || readBody(body, question.body);
            if (body) g_object_unref(body);
            if (!bodyRead) {
                response.statusCode = 413;
            } else if (handler) {
                response = handler->respond(question);
            } else {
                response.statusCode = 404;
            }
            platform::MainLoop::post([request, response = std::move(response)] {
                finish(request, response);
                g_object_unref(request);
            });
        });
}

WebKitWebContext* attachedContext = nullptr;
std::set<std::string>& servedSchemes() {
    static std::set<std::string> schemes;
    return schemes;
}

void serve(const std::string& scheme) {
    // Does nothing before attach() or for a scheme already served, so each scheme is registered
    // with WebKit once.
    if (!attachedContext || !servedSchemes().insert(scheme).second) return;
    webkit_web_context_register_uri_scheme(attachedContext, scheme.c_str(), onRequest, nullptr,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(attachedContext);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace

namespace platform {

void CustomSchemes::attach(WebKitWebContext* context) {
    assertMainThread();
    // Only the first context is attached; later calls are ignored.
    if (attachedContext) return;
    attachedContext = context;
    // Schemes registered later reach serve() on the main thread, posted there when registered from
    // another thread.
    URLSchemeRegistry::setObserver([](const std::string& scheme) {
        if (MainLoop::isMainThread()) {
            serve(scheme);
        } else {
            MainLoop::post([scheme] { serve(scheme); });
        }
    });
    // Schemes registered before attach() are served now; serve()'s set skips any the observer also
    // reports.
    for (const auto& scheme : URLSchemeRegistry::schemes()) serve(scheme);
}

}  // namespace platform

/*
 * Runs HTTP requests with libcurl's multi interface on one background thread, reaching libcurl
 * through a table of function pointers that is loaded on first use. `HttpClient::start` wraps a
 * request in an `HttpTransfer` and queues it as a command; the transfer thread drains the
 * commands, adds each easy handle, drives `multi_perform` and ends each finished transfer.
 * libcurl's C callbacks forward into the transfer, which posts delegate events onto the caller's
 * `EventQueue` through a `Shared` block that those events keep alive. Received bytes are capped by
 * pausing and resuming reception, and pipe bodies pause sending until the pipe's readable handler
 * resumes it.
 */
#include "platform/http/HttpClient.h"

// The checking macros of curl.h would call the functions by name; here they are reached
// through the table libcurl is loaded into.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/DispatchQueue.h"
#include "platform/MainLoop.h"
#include "platform/SharedLibrary.h"

namespace platform {
namespace {

// Received bytes waiting for the delegate, beyond which the client stops reading from
// the network until the delegate catches up.
constexpr std::int64_t kMaxBytesInFlight = 4 << 20;
// Given to libcurl as CURLOPT_BUFFERSIZE, so 262,144 bytes is the largest piece one write callback
// hands to `onData`.
constexpr long kReceiveBufferSize = 256 * 1024;
// Request bodies go out in pieces of up to this size: one read of the body and one send
// each.
constexpr long kSendBufferSize = 512 * 1024;
// Upload progress and notices of pieces the delegate took go to it at most this often,
// and once more at the end: each event wakes the event queue's thread.
constexpr std::chrono::milliseconds kProgressEvery{5};

// libcurl, loaded when the first exchange starts rather than with the program: most runs
// of the shell never talk HTTP, and libcurl brings a dozen libraries (TLS, LDAP, SSH and
// their own) with it. The table is filled once; a library that cannot be loaded leaves it
// empty and says why.
struct CurlApi {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_pause) easy_pause = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    bool loaded = false;
    std::string error;
};

// The function-local static is built once, on the first call from any thread. The `&&` chain stops
// at the first symbol that cannot be taken, which leaves `loaded` false.
const CurlApi& curl() {
    static const CurlApi api = [] {
        CurlApi api;
        // Static, so the library stays loaded for as long as the table's pointers into it are
        // used.
        static platform::SharedLibrary library("libcurl.so.4");
        api.loaded = library.loaded() && library.take(api.global_init, "curl_global_init") &&
                     library.take(api.easy_init, "curl_easy_init") &&
                     library.take(api.easy_cleanup, "curl_easy_cleanup") &&
                     library.take(api.easy_setopt, "curl_easy_setopt") &&
                     library.take(api.easy_getinfo, "curl_easy_getinfo") &&
                     library.take(api.easy_pause, "curl_easy_pause") &&
                     library.take(api.easy_strerror, "curl_easy_strerror") &&
                     library.take(api.multi_init, "curl_multi_init") &&
                     library.take(api.multi_cleanup, "curl_multi_cleanup") &&
                     library.take(api.multi_add_handle, "curl_multi_add_handle") &&
                     library.take(api.multi_remove_handle, "curl_multi_remove_handle") &&
                     library.take(api.multi_perform, "curl_multi_perform") &&
                     library.take(api.multi_info_read, "curl_multi_info_read") &&
                     library.take(api.multi_poll, "curl_multi_poll") &&
                     library.take(api.multi_wakeup, "curl_multi_wakeup") &&
                     library.take(api.slist_append, "curl_slist_append") &&
                     library.take(api.slist_free_all, "curl_slist_free_all");
        // Copied whether or not loading worked; `add` gives it as the message of every failed
        // transfer when `loaded` is false.
        api.error = library.error();
        return api;
    }();
    return api;
}

// The cast to unsigned char keeps bytes above 127 out of `isspace`'s undefined negative range; " a
// b\r\n" becomes "a b".
std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// "Text/HTML; charset=UTF-8" becomes "text/html". Without a ';', `find` gives npos and `substr`
// keeps the whole value; a null pointer gives an empty type.
std::string mimeTypeOf(const char* contentType) {
    if (!contentType) return {};
    std::string type(contentType);
    type = trim(type.substr(0, type.find(';')));
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return type;
}

// Sets the third field of the `HttpError` that `finish` posts for a failed transfer.
bool isTLSError(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return true;
        default:
            return false;
    }
}

}  // namespace

EventQueue mainLoopEventQueue() {
    return [](std::function<void()> task) { MainLoop::post(std::move(task)); };
}

EventQueue operationEventQueue(std::shared_ptr<OperationQueue> queue) {
    return [queue = std::move(queue)](std::function<void()> task) {
        queue->addOperation(std::move(task));
    };
}

// One running request: the libcurl handle and everything its callbacks touch. Owned by
// the transfer thread; the atomics are also read by the event queue's thread.
struct HttpTransfer {
    std::shared_ptr<HttpTask> task;
    std::shared_ptr<HttpDelegate> delegate;
    EventQueue queue;
    HttpRequest request;
    HttpClient::Impl* client = nullptr;

    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Request body.
    std::int64_t bodyLength = -1;
    // Index into the body's segment list and the read position within a byte segment; file
    // segments keep their position in their `FILE*` instead.
    std::size_t segment = 0;
    std::size_t segmentOffset = 0;
    // Parallel to the segment list, so `files[segment]` is the open file of a path segment.
    std::vector<std::FILE*> files;       // one per segment, null for byte segments
    std::int64_t bodyBytesRead = 0;      // handed to curl by the read callback
    // `finish` posts one last progress event when this is ahead of `postedSent`, because
    // throttling may have held back the final count.
    std::int64_t lastReportedSent = -1;  // the latest count curl gave
    std::int64_t postedSent = -1;        // the count when progress was last posted
    std::chrono::steady_clock::time_point lastProgressPost{};

    // Response.
    HttpHeaders headers;
    // `deliverResponse` runs on the first data and again in `finish`; this flag makes only the
    // first call post anything.
    bool responseDelivered = false;
    // Kept for `takeDataOnTransferThread`, which receives the response with every piece.
    HttpResponse head;  // as delivered

    // Shared with the events in the queue, which may run after the transfer is gone.
    struct Shared {
        // Received bytes not yet handed to the delegate. One delivery event at a time
        // takes all of them, so a busy queue gets fewer, larger pieces.
        std::mutex mutex;
        std::vector<std::uint8_t> pending;
        std::vector<std::uint8_t> spare;  // the last delivered buffer, reused
        // Bytes a running delivery event has taken out of `pending`. They still count toward the
        // in-flight limit while the delegate holds them.
        std::size_t delivering = 0;
        // At most one delivery event is queued at a time; bytes arriving before it runs join
        // `pending`.
        bool deliveryScheduled = false;
        bool wantsReceiveResume = false;
        // Upload progress: the latest count, and whether an event is on its way.
        std::atomic<std::int64_t> bytesSent{0};
        std::atomic<bool> progressPending{false};
        // Pieces the delegate took on the transfer thread: whether a didTakeData waits.
        std::atomic<bool> takenPending{false};
    };
    // Each queued event copies this pointer, so the counters outlive the transfer, which is
    // destroyed on the transfer thread.
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // Pieces the delegate took since its last didTakeData was posted, and when that was.
    bool takenSincePost = false;
    std::chrono::steady_clock::time_point lastTakenPost{};
    // These two flags mirror libcurl's pause state, so a resume of one direction can keep the
    // other paused.
    bool receivePaused = false;  // transfer thread only
    bool sendPaused = false;     // transfer thread only

    // Runs on the transfer thread, or in `~Impl` after that thread has been joined. Byte segments
    // have null entries in `files`, which are skipped.
    ~HttpTransfer() {
        if (easy) curl().easy_cleanup(easy);
        if (headerList) curl().slist_free_all(headerList);
        for (std::FILE* f : files) {
            if (f) std::fclose(f);
        }
    }

    // Posts an event for the delegate; skipped when the task was cancelled meanwhile.
    template <class F>
    void post(F&& event) {
        queue([task = task, delegate = delegate, event = std::forward<F>(event)]() mutable {
            if (!task->isCancelled()) event(*delegate);
        });
    }

    void deliverResponse();
    void postProgress();
    void postTaken();
    std::size_t onData(const char* data, std::size_t size);
    std::size_t onBodyRead(char* buffer, std::size_t size);
};

class HttpClient::Impl {
  public:
    // Without libcurl, `multi_` stays null and no thread starts; `add` then fails each transfer at
    // once, and `push` ignores commands.
    Impl() {
        if (!curl().loaded) return;  // every transfer fails, saying why
        curl().global_init(CURL_GLOBAL_DEFAULT);
        multi_ = curl().multi_init();
        thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    }

    // The wakeup cuts short a `multi_poll` that could otherwise wait up to 1000 ms. The join comes
    // before clearing the transfers, so the thread no longer touches them when they are destroyed.
    ~Impl() {
        if (!multi_) return;
        thread_.request_stop();
        curl().multi_wakeup(multi_);
        thread_.join();
        transfers_.clear();
        curl().multi_cleanup(multi_);
    }

    void add(std::unique_ptr<HttpTransfer> transfer) {
        // Counted before the command is queued, so `activeCount` includes requests not yet begun;
        // `detach`, `fail` and a cancelled `begin` each take one off.
        active_.fetch_add(1);
        if (!multi_) {
            fail(std::move(transfer), HttpError{CURLE_FAILED_INIT, curl().error, false});
            return;
        }
        push(Command{Command::Add, transfer->task->id(), std::move(transfer)});
    }
    void cancel(std::uint64_t id) { push(Command{Command::Cancel, id, nullptr}); }
    void resumeReceive(std::uint64_t id) { push(Command{Command::ResumeReceive, id, nullptr}); }
    void resumeSend(std::uint64_t id) { push(Command{Command::ResumeSend, id, nullptr}); }
    std::size_t activeCount() const { return active_.load(); }
    std::uint64_t nextId() { return nextId_.fetch_add(1); }

  private:
    // `transfer` is set only for Add; every other kind finds its transfer by `id`.
    struct Command {
        enum Kind { Add, Cancel, ResumeReceive, ResumeSend } kind;
        std::uint64_t id;
        std::unique_ptr<HttpTransfer> transfer;
    };

    // The wakeup after queuing makes a thread blocked in `multi_poll` run the command now rather
    // than at the poll's timeout.
    void push(Command command) {
        if (!multi_) return;
        {
            std::lock_guard lock(mutex_);
            commands_.push_back(std::move(command));
        }
        curl().multi_wakeup(multi_);
    }

    // Each round: apply commands, let libcurl move data and run callbacks, end finished transfers,
    // then wait for socket activity, a wakeup or one second. The stop flag is checked once per
    // round.
    void run(std::stop_token stop) {
        while (!stop.stop_requested()) {
            runCommands();
            int running = 0;
            curl().multi_perform(multi_, &running);
            int left = 0;
            while (CURLMsg* message = curl().multi_info_read(multi_, &left)) {
                if (message->msg == CURLMSG_DONE)
                    finish(message->easy_handle, message->data.result);
            }
            curl().multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    // Swapping under the lock keeps other threads from blocking while commands run. Commands
    // pushed meanwhile, such as a cancel from an event that runs inline, wait for the next round.
    void runCommands() {
        std::deque<Command> commands;
        {
            std::lock_guard lock(mutex_);
            commands.swap(commands_);
        }
        for (Command& c : commands) {
            if (c.kind == Command::Add) {
                begin(std::move(c.transfer));
                continue;
            }
            auto it = transfers_.find(c.id);
            // A command for a transfer that already finished, or was cancelled before `begin`,
            // finds nothing and is dropped.
            if (it == transfers_.end()) continue;
            HttpTransfer& t = *it->second;
            switch (c.kind) {
                case Command::Cancel:
                    // The returned pointer is discarded, so the transfer is destroyed here without
                    // posting a final event. Events already queued see `isCancelled` and do
                    // nothing.
                    detach(it);
                    break;
                case Command::ResumeReceive:
                    if (t.receivePaused) {
                        t.receivePaused = false;
                        // The mask keeps sending paused when it still is: CURLPAUSE_SEND pauses
                        // only the sending direction, and CURLPAUSE_CONT unpauses both.
                        curl().easy_pause(t.easy, t.sendPaused ? CURLPAUSE_SEND : CURLPAUSE_CONT);
                    }
                    break;
                case Command::ResumeSend:
                    if (t.sendPaused) {
                        t.sendPaused = false;
                        curl().easy_pause(t.easy,
                                          t.receivePaused ? CURLPAUSE_RECV : CURLPAUSE_CONT);
                    }
                    break;
                case Command::Add:
                    break;
            }
        }
    }

    // Takes the transfer off the multi handle and out of the count; the caller may
    // still post its last event before dropping it.
    std::unique_ptr<HttpTransfer> detach(
        std::map<std::uint64_t, std::unique_ptr<HttpTransfer>>::iterator it) {
        std::unique_ptr<HttpTransfer> t = std::move(it->second);
        transfers_.erase(it);
        curl().multi_remove_handle(multi_, t->easy);
        // Closing the pipe's reading end makes a writer blocked on a full pipe return at once
        // instead of waiting for a reader that is gone.
        if (t->request.body && t->request.body->boundPipe())
            t->request.body->boundPipe()->closeRead();
        active_.fetch_sub(1);
        return t;
    }

    // For transfers that never reached the multi handle (no libcurl, or an unreadable body file),
    // so it has nothing to detach.
    void fail(std::unique_ptr<HttpTransfer> t, HttpError error) {
        if (t->request.body && t->request.body->boundPipe())
            t->request.body->boundPipe()->closeRead();
        t->post([error](HttpDelegate& d) { d.didFailWithError(error); });
        active_.fetch_sub(1);
    }

    void begin(std::unique_ptr<HttpTransfer> t);
    void finish(CURL* easy, CURLcode result);

    CURLM* multi_ = nullptr;
    std::jthread thread_;
    std::mutex mutex_;
    std::deque<Command> commands_;
    std::map<std::uint64_t, std::unique_ptr<HttpTransfer>> transfers_;
    std::atomic<std::size_t> active_{0};
    std::atomic<std::uint64_t> nextId_{1};
};

// Reads the response from the easy handle. Calling it from `finish` means a response with no body
// still reaches `didReceiveResponse`.
void HttpTransfer::deliverResponse() {
    if (responseDelivered) return;
    responseDelivered = true;
    HttpResponse response;
    const char* scheme = nullptr;
    curl().easy_getinfo(easy, CURLINFO_SCHEME, &scheme);
    response.isHTTP =
        scheme && (std::strcmp(scheme, "HTTP") == 0 || std::strcmp(scheme, "HTTPS") == 0 ||
                   std::strcmp(scheme, "http") == 0 || std::strcmp(scheme, "https") == 0);
    long code = 0;
    curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    // Non-HTTP schemes (here only file) report status 0 rather than libcurl's response code.
    response.statusCode = response.isHTTP ? static_cast<int>(code) : 0;
    const char* url = nullptr;
    curl().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
    response.url = url ? url : request.url;
    curl_off_t length = -1;
    curl().easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    response.expectedContentLength = length;
    const char* type = nullptr;
    curl().easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &type);
    response.mimeType = mimeTypeOf(type);
    // Only the last response's headers, because `hsHeaderCallback` clears the list at each status
    // line, for example after a redirect.
    response.headers = headers;
    head = response;
    post([response = std::move(response)](HttpDelegate& d) { d.didReceiveResponse(response); });
}

// `takenPending` keeps at most one didTakeData event queued. The event clears the flag before
// calling the delegate, so a later piece can queue another.
void HttpTransfer::postTaken() {
    lastTakenPost = std::chrono::steady_clock::now();
    takenSincePost = false;
    if (!shared->takenPending.exchange(true)) {
        queue([task = task, delegate = delegate, shared = shared] {
            if (task->isCancelled()) return;
            shared->takenPending.store(false);
            delegate->didTakeData();
        });
    }
}

// The event reads `bytesSent` when it runs, not when it is posted, so several updates folded into
// one event still report the latest count.
void HttpTransfer::postProgress() {
    lastProgressPost = std::chrono::steady_clock::now();
    postedSent = lastReportedSent;
    // One pending progress event at a time, carrying the latest count when it runs.
    if (!shared->progressPending.exchange(true)) {
        queue([task = task, delegate = delegate, shared = shared, expected = bodyLength] {
            if (task->isCancelled()) return;
            shared->progressPending.store(false);
            delegate->didSendBodyData(shared->bytesSent.load(), expected);
        });
    }
}

std::size_t HttpTransfer::onData(const char* data, std::size_t size) {
    // Returning a count other than `size` makes libcurl end the transfer with a write error.
    if (task->isCancelled()) return 0;
    deliverResponse();
    if (size == 0) return 0;
    Shared& s = *shared;
    // A delegate that takes the piece here avoids the copy and the queue hop; it hears only
    // throttled didTakeData notices.
    if (delegate->takeDataOnTransferThread(head,
                                           {reinterpret_cast<const std::uint8_t*>(data), size})) {
        takenSincePost = true;
        if (std::chrono::steady_clock::now() - lastTakenPost >= kProgressEvery) postTaken();
        return size;
    }
    {
        std::lock_guard lock(s.mutex);
        // The check comes before the append, so one piece may carry the total past the limit, and
        // the next call pauses. libcurl passes a paused piece again on resume, so no bytes are
        // lost.
        if (static_cast<std::int64_t>(s.pending.size() + s.delivering) >= kMaxBytesInFlight) {
            s.wantsReceiveResume = true;
            receivePaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        s.pending.insert(s.pending.end(), data, data + size);
        // The queued event has not run yet and will take these bytes together with the earlier
        // ones.
        if (s.deliveryScheduled) return size;
        s.deliveryScheduled = true;
    }
    queue([task = task, delegate = delegate, impl = client, shared = shared]() {
        if (task->isCancelled()) return;
        Shared& s = *shared;
        std::vector<std::uint8_t> bytes;
        {
            std::lock_guard lock(s.mutex);
            // The two swaps leave `bytes` holding the pending data and `pending` holding the spare
            // buffer, so the next pieces reuse an old allocation instead of growing a new one.
            bytes.swap(s.spare);
            bytes.swap(s.pending);
            s.delivering = bytes.size();
            s.deliveryScheduled = false;
        }
        delegate->didReceiveData(bytes);
        bool resume = false;
        {
            std::lock_guard lock(s.mutex);
            s.delivering = 0;
            bytes.clear();
            // The cleared buffer keeps its capacity and becomes the spare for the next delivery.
            s.spare.swap(bytes);
            resume = s.wantsReceiveResume &&
                     static_cast<std::int64_t>(s.pending.size()) < kMaxBytesInFlight / 2;
            if (resume) s.wantsReceiveResume = false;
        }
        // Outside the lock; `resumeReceive` only queues a command, which the transfer thread
        // applies.
        if (resume) impl->resumeReceive(task->id());
    });
    return size;
}

// Fills libcurl's send buffer from a bound pipe or from the body's segments in order. Returning 0
// ends the body; the abort value fails the transfer.
std::size_t HttpTransfer::onBodyRead(char* buffer, std::size_t size) {
    if (task->isCancelled()) return CURL_READFUNC_ABORT;
    const auto& body = request.body;
    if (const auto& pipe = body->boundPipe()) {
        std::size_t count = 0;
        switch (pipe->read({reinterpret_cast<std::uint8_t*>(buffer), size}, count)) {
            case BoundPipe::ReadStatus::Data:
                return count;
            case BoundPipe::ReadStatus::End:
                return 0;
            case BoundPipe::ReadStatus::Empty:
                // The pipe's readable handler, set in `begin`, queues `resumeSend` when bytes or
                // the end arrive.
                sendPaused = true;
                return CURL_READFUNC_PAUSE;
        }
    }
    const auto& segments = body->segmentList();
    while (segment < segments.size()) {
        if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&segments[segment])) {
            // A 1000-byte segment with size 512 gives 512, then 488, then 0, which moves on to the
            // next segment.
            const std::size_t n = std::min(size, bytes->size() - segmentOffset);
            if (n > 0) {
                std::memcpy(buffer, bytes->data() + segmentOffset, n);
                segmentOffset += n;
                return n;
            }
        } else {
            const std::size_t n = std::fread(buffer, 1, size, files[segment]);
            if (n > 0) return n;
            // End of file moves on to the next segment, but a read error fails the whole transfer.
            if (std::ferror(files[segment])) return CURL_READFUNC_ABORT;
        }
        ++segment;
        segmentOffset = 0;
    }
    return 0;
}

extern "C" {

// libcurl calls these through C linkage; each converts `size * count` to a byte count and forwards
// to the transfer named by the user pointer.
static size_t hsWriteCallback(char* data, size_t size, size_t count, void* user) {
    return static_cast<HttpTransfer*>(user)->onData(data, size * count);
}

static size_t hsReadCallback(char* buffer, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpTransfer*>(user);
    const std::size_t n = t->onBodyRead(buffer, size * count);
    // The pause and abort codes are not byte counts, so only real bytes add to `bodyBytesRead`.
    if (n != CURL_READFUNC_ABORT && n != CURL_READFUNC_PAUSE)
        t->bodyBytesRead += static_cast<std::int64_t>(n);
    return n;
}

static size_t hsHeaderCallback(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<HttpTransfer*>(user);
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // Status lines and lines with a colon are used; lines without a colon, such as the blank
        // line ending the headers, are ignored. `trim` removes the trailing CR and LF.
        t->headers.clear();  // a new response (redirect or interim) starts
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        t->headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
}

static int hsProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
    auto* t = static_cast<HttpTransfer*>(user);
    // A nonzero return makes libcurl abort the transfer, so a cancel takes effect between
    // callbacks even while data flows.
    if (t->task->isCancelled()) return 1;
    // curl's count of a body of unknown length includes the chunks' framing; the
    // delegate hears of the body's own bytes.
    if (t->bodyLength < 0) sent = t->bodyBytesRead;
    if (!t->request.body || sent == t->lastReportedSent) return 0;
    t->lastReportedSent = sent;
    t->shared->bytesSent.store(sent);
    // A post goes out at most every 5 ms, except when the count reaches the known body length.
    if (sent != t->bodyLength &&
        std::chrono::steady_clock::now() - t->lastProgressPost < kProgressEvery) {
        return 0;  // finish() sends the last count if nothing later does
    }
    t->postProgress();
    return 0;
}

static int hsSeekCallback(void* user, curl_off_t offset, int origin) {
    auto* t = static_cast<HttpTransfer*>(user);
    // Only a rewind to the start is possible, and only for segment bodies, because a pipe cannot
    // replay bytes it has already handed over.
    if (offset != 0 || origin != SEEK_SET || !t->request.body || t->request.body->boundPipe()) {
        return CURL_SEEKFUNC_CANTSEEK;
    }
    t->segment = 0;
    t->segmentOffset = 0;
    for (std::FILE* f : t->files) {
        if (f && std::fseek(f, 0, SEEK_SET) != 0) return CURL_SEEKFUNC_FAIL;
    }
    return CURL_SEEKFUNC_OK;
}
}

void HttpClient::Impl::begin(std::unique_ptr<HttpTransfer> t) {
    // A task cancelled while queued is dropped without any event.
    if (t->task->isCancelled()) {
        active_.fetch_sub(1);
        return;
    }
    HttpRequest& r = t->request;

    // The body: open its files now and work out its length.
    if (r.body) {
        if (const auto& pipe = r.body->boundPipe()) {
            t->bodyLength = r.body->declaredLength();
            // With neither a declared length nor a valid Content-Length, -1 tells libcurl the size
            // is unknown, and libcurl then sends the body chunked over HTTP/1.1.
            if (t->bodyLength < 0) {
                if (auto declared = r.header("Content-Length")) {
                    try {
                        t->bodyLength = std::stoll(*declared);
                    } catch (...) {
                        t->bodyLength = -1;
                    }
                }
            }
            const std::uint64_t id = t->task->id();
            // Captures `this` and the id rather than the transfer, so a late call only queues a
            // command, which finds nothing once the transfer is gone.
            pipe->setReadableHandler([this, id] { resumeSend(id); });
        } else {
            t->bodyLength = 0;
            for (const auto& segment : r.body->segmentList()) {
                if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&segment)) {
                    t->bodyLength += static_cast<std::int64_t>(bytes->size());
                    t->files.push_back(nullptr);
                    continue;
                }
                const auto& path = std::get<std::filesystem::path>(segment);
                std::FILE* f = std::fopen(path.c_str(), "rb");
                std::error_code ec;
                // The size is read only for a file that opened; a failure with either one fails
                // the request before any easy handle exists.
                const auto size = f ? std::filesystem::file_size(path, ec) : 0;
                if (!f || ec) {
                    if (f) std::fclose(f);
                    fail(std::move(t),
                         HttpError{CURLE_READ_ERROR, "Could not read " + path.string(), false});
                    return;
                }
                t->files.push_back(f);
                t->bodyLength += static_cast<std::int64_t>(size);
            }
        }
        // libcurl writes Content-Length itself from CURLOPT_POSTFIELDSIZE_LARGE, so the caller's
        // copy would duplicate it.
        r.removeHeader("Content-Length");
    }

    CURL* e = curl().easy_init();
    t->easy = e;
    curl().easy_setopt(e, CURLOPT_URL, r.url.c_str());
    // Lets `finish` find the transfer from the easy handle in a done message.
    curl().easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl().easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
    // Redirects are limited to http and https, so a server cannot send a request on to a file URL.
    curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
    curl().easy_setopt(e, CURLOPT_MAXREDIRS, 20L);
    // Keeps libcurl from using signals for timeouts, which a multi-threaded program needs.
    curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, hsWriteCallback);
    curl().easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, hsHeaderCallback);
    curl().easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, hsProgressCallback);
    curl().easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    if (r.trustAllHosts) {
        curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (r.idleTimeoutSeconds > 0) {
        curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Rounds up: 2.1 seconds becomes 3 and 2.0 stays 2. Less than 1 byte per second for that
        // long ends the transfer.
        curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                           static_cast<long>(r.idleTimeoutSeconds + 0.999));
    }

    if (r.body) {
        curl().easy_setopt(e, CURLOPT_POST, 1L);
        curl().easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferSize);
        curl().easy_setopt(e, CURLOPT_READFUNCTION, hsReadCallback);
        curl().easy_setopt(e, CURLOPT_READDATA, t.get());
        curl().easy_setopt(e, CURLOPT_SEEKFUNCTION, hsSeekCallback);
        curl().easy_setopt(e, CURLOPT_SEEKDATA, t.get());
        curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->bodyLength));
        // POST gives libcurl the body; any other verb, such as PUT, only replaces the method name.
        if (r.method != "POST") curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    } else if (r.method == "HEAD") {
        curl().easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (r.method != "GET") {
        curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }

    for (const auto& [name, value] : r.headers) {
        // A header with an empty value is written as "Name;", which libcurl sends as a header with
        // no value; "Name:" would remove the header instead.
        std::string field = value.empty() ? name + ";" : name + ": " + value;
        t->headerList = curl().slist_append(t->headerList, field.c_str());
    }
    // No "Expect: 100-continue" round trip before bodies unless asked for.
    if (!r.header("Expect")) t->headerList = curl().slist_append(t->headerList, "Expect:");
    curl().easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

    curl().multi_add_handle(multi_, e);
    const std::uint64_t id = t->task->id();
    // Stored under the task id, which commands and `finish` use to find it.
    transfers_.emplace(id, std::move(t));
}

void HttpClient::Impl::finish(CURL* easy, CURLcode result) {
    HttpTransfer* raw = nullptr;
    curl().easy_getinfo(easy, CURLINFO_PRIVATE, &raw);
    // A transfer no longer in the map has already ended, and its message is ignored.
    auto it = raw ? transfers_.find(raw->task->id()) : transfers_.end();
    if (it == transfers_.end()) return;
    // Runs before `detach`, so a response with no body is posted before the closing events.
    if (result == CURLE_OK) it->second->deliverResponse();
    std::unique_ptr<HttpTransfer> t = detach(it);
    if (result == CURLE_OK) {
        // Events go out in order: last progress count, last didTakeData, then didFinishLoading.
        if (t->request.body && t->lastReportedSent > t->postedSent) t->postProgress();
        if (t->takenSincePost) t->postTaken();
        t->post([](HttpDelegate& d) { d.didFinishLoading(); });
    } else {
        HttpError error{static_cast<int>(result),
                        t->errorBuffer[0] ? t->errorBuffer : curl().easy_strerror(result),
                        isTLSError(result)};
        t->post([error](HttpDelegate& d) { d.didFailWithError(error); });
    }
}

void HttpTask::cancel() {
    // The exchange makes repeat cancels no-ops, so only one Cancel command is ever queued.
    if (cancelled_.exchange(true)) return;
    HttpClient::shared().impl_->cancel(id_);
}

HttpClient::HttpClient() : impl_(std::make_unique<Impl>()) {}
HttpClient::~HttpClient() = default;

HttpClient& HttpClient::shared() {
    // Never destroyed: requests may still deliver while the process exits.
    static HttpClient* client = new HttpClient();
    return *client;
}

std::shared_ptr<HttpTask> HttpClient::start(HttpRequest request,
                                            std::shared_ptr<HttpDelegate> delegate,
                                            EventQueue queue) {
    // The id comes from the shared client's counter; commands and the transfer map are keyed on
    // it.
    auto task = std::shared_ptr<HttpTask>(new HttpTask(impl_->nextId()));
    auto transfer = std::make_unique<HttpTransfer>();
    transfer->task = task;
    transfer->delegate = std::move(delegate);
    transfer->queue = std::move(queue);
    transfer->request = std::move(request);
    transfer->client = impl_.get();
    impl_->add(std::move(transfer));
    return task;
}

std::size_t HttpClient::activeCount() const {
    return impl_->activeCount();
}

// Runs a request and waits for its outcome. Events run inline on the transfer thread, and a
// promise wakes the caller.
HttpClient::SyncResult HttpClient::sendSynchronous(HttpRequest request, std::size_t maxBodyBytes) {
    struct Collector : HttpDelegate {
        SyncResult result;
        std::size_t limit = 0;
        std::promise<void> done;
        bool settled = false;  // the transfer may still end after a cancel for the limit
        std::weak_ptr<HttpTask> task;
        void settle() {
            if (!std::exchange(settled, true)) done.set_value();
        }
        void didReceiveResponse(const HttpResponse& r) override {
            if (!settled) result.response = r;
        }
        void didReceiveData(std::span<const std::uint8_t> bytes) override {
            if (settled) return;
            // With a limit of 10, pieces of 8 and 4 make 12, which fails with
            // CURLE_FILESIZE_EXCEEDED. The task is cancelled and `settled` makes the collector
            // ignore any later event.
            if (result.body.size() + bytes.size() > limit) {
                result.error = HttpError{CURLE_FILESIZE_EXCEEDED, "Response body too large", false};
                // A weak pointer, so the collector does not keep the task alive; by the time data
                // arrives, `start` has returned and stored it.
                if (auto t = task.lock()) t->cancel();
                settle();
                return;
            }
            result.body.insert(result.body.end(), bytes.begin(), bytes.end());
        }
        void didFinishLoading() override { settle(); }
        void didFailWithError(const HttpError& e) override {
            if (settled) return;
            result.error = e;
            settle();
        }
    };
    auto collector = std::make_shared<Collector>();
    collector->limit = maxBodyBytes;
    auto finished = collector->done.get_future();
    // Events run straight on the transfer thread: nothing else waits for them.
    collector->task =
        start(std::move(request), collector, [](std::function<void()> task) { task(); });
    // Returns after didFinishLoading, a failure or the size limit. The collector stays alive
    // through the shared pointer the transfer also holds.
    finished.wait();
    return std::move(collector->result);
}

}  // namespace platform

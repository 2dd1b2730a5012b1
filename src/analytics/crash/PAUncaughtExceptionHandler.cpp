/*
 * Prepares everything a dying process needs while allocation and locks still work: an open partial
 * file, the rendered header text, a table of loaded images and an alternate signal stack. The
 * signal and terminate handlers then only format numbers and text with write(). Both handlers race
 * on gClaimed, so only one crash is written. writeCrash closes the file and renames it from the
 * .partial name to the final name, which marks it complete. At the next start, takePendingCrash
 * parses the key-value lines back into a Crash, and callStackSymbols names each frame from its
 * image's ELF symbol table, mapped from disk.
 */
#include "analytics/crash/PAUncaughtExceptionHandler.h"

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <typeinfo>

#include "analytics/core/PAEnvironment.h"
#include "analytics/core/PulseApp.h"
#include "analytics/core/PulseConfig.h"
#include "analytics/util/PAUtil.h"
#include "platform/AppFolders.h"
#include "platform/Format.h"
#include "platform/Log.h"

namespace fs = std::filesystem;
using platform::Json;

namespace {

// These are the signals that install() hooks and restoreDefaults() resets; SIGTRAP has a name in
// signalName but is not hooked.
constexpr int kHandledSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS};
// Images beyond this count are not recorded, so frames inside them are written with offset 0 and
// no path.
constexpr int kMaxImages = 256;
// backtrace keeps at most this many frames, so a deeper stack loses its outermost callers.
constexpr int kMaxFrames = 64;

// One loaded object's range [start, end) over its PT_LOAD segments. bias is its load address,
// subtracted from a frame address to get an offset into the file. path is cut to 255 characters by
// snprintf.
struct Image {
    std::uintptr_t start, end, bias;
    char path[256];
};

// Everything the handlers touch, prepared at installation.
struct Prepared {
    // Opened by install() and closed by writeCrash, which sets it back to -1 so that nothing is
    // written twice.
    int fd = -1;
    // Fixed arrays rather than std::string, so the handler can rename without allocating.
    char partialPath[512] = {};
    char finalPath[512] = {};
    Image images[kMaxImages];
    int imageCount = 0;
    // The alternate signal stack given to sigaltstack; it is kept for the life of the process.
    char* stackMemory = nullptr;
};

Prepared gPrepared;
// appVersionChanged swaps this pointer, but the old text stays allocated because a handler may be
// copying from it at that moment.
std::atomic<const std::string*> gPrefix{nullptr};  // old texts are kept, never freed
// Holds 0 until the first handler wins the compare-exchange and it never returns to 0, so a second
// fault, or a terminate during a signal, writes nothing.
std::atomic<int> gClaimed{0};
std::atomic<bool> gSuspended{false};
// Guards gInstalled, gImageInfo and the image table in gPrepared.
std::mutex gInstallMutex;
bool gInstalled = false;

// --- async-signal-safe writing -------------------------------------------------------

void put(int fd, const char* s, std::size_t n) {
    // Retries short writes and EINTR; any other error drops the rest of the text, since nothing
    // can be reported from a handler.
    while (n > 0) {
        ssize_t w = ::write(fd, s, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s += w;
        n -= static_cast<std::size_t>(w);
    }
}

void put(int fd, const char* s) {
    put(fd, s, std::strlen(s));
}

// Text on one line: line ends and backslashes escaped.
void putEscaped(int fd, const char* s) {
    // Escaping keeps a name or reason on one line, so takePendingCrash cannot mistake part of it
    // for another key; unescape reverses it.
    for (; *s; ++s) {
        if (*s == '\n') {
            put(fd, "\\n", 2);
        } else if (*s == '\\') {
            put(fd, "\\\\", 2);
        } else {
            put(fd, s, 1);
        }
    }
}

// Always writes 16 lowercase digits with no prefix, so 0x1a2b becomes 0000000000001a2b;
// takePendingCrash reads them back with std::hex.
void putHex(int fd, std::uint64_t v) {
    char buf[17];
    for (int i = 15; i >= 0; --i) {
        buf[i] = "0123456789abcdef"[v & 15];
        v >>= 4;
    }
    put(fd, buf, 16);
}

void putDecimal(int fd, long long v) {
    char buf[24];
    int i = 23;
    bool negative = v < 0;
    // Negating in unsigned arithmetic keeps the most negative long long from overflowing.
    unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(v) : v;
    // Digits fill the buffer from its right end. For 305 the loop writes '5', '0' and '3' into
    // buf[23], buf[22] and buf[21] and leaves i at 20, so three bytes are written starting at
    // buf+21.
    do {
        buf[i--] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u && i > 0);
    if (negative) buf[i--] = '-';
    put(fd, buf + i + 1, static_cast<std::size_t>(23 - i));
}

// Uses plain string literals so the handler reads no heap-built table such as the signals() map.
const char* signalName(int sig) {
    switch (sig) {
        case SIGABRT:
            return "SIGABRT";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGSEGV:
            return "SIGSEGV";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return "UNKNOWN";
    }
}

// pc: the faulting instruction of a signal, 0 for an exception.
void writeCrash(const char* name, const char* reasonHead, const char* reasonTail,
                std::uintptr_t pc) {
    const int fd = gPrepared.fd;
    // A negative fd means install() could not open the file or a crash was already written; while
    // suspended, nothing is written.
    if (fd < 0 || gSuspended.load()) return;
    void* frames[kMaxFrames];
    // The frames are taken before writing starts. They include the handler's own frames, which
    // callStackSymbols later skips up to pc.
    const int n = backtrace(frames, kMaxFrames);
    if (const std::string* prefix = gPrefix.load()) put(fd, prefix->data(), prefix->size());
    put(fd, "time ");
    // Whole seconds since 1970, read back with strtod.
    putDecimal(fd, static_cast<long long>(::time(nullptr)));
    put(fd, "\nname ");
    putEscaped(fd, name);
    put(fd, "\nreason ");
    putEscaped(fd, reasonHead);
    putEscaped(fd, reasonTail);
    put(fd, "\npc ");
    putHex(fd, pc);
    put(fd, "\n");
    // Each line reads "frame <address> <offset> [path]". For example, address 0x7f0000001234 in an
    // image with bias 0x7f0000000000 gives offset 0000000000001234. An address outside every image
    // gets offset 0 and no path.
    for (int i = 0; i < n; ++i) {
        const auto addr = reinterpret_cast<std::uintptr_t>(frames[i]);
        put(fd, "frame ");
        putHex(fd, addr);
        const Image* image = nullptr;
        for (int k = 0; k < gPrepared.imageCount; ++k) {
            if (addr >= gPrepared.images[k].start && addr < gPrepared.images[k].end) {
                image = &gPrepared.images[k];
                break;
            }
        }
        put(fd, " ");
        putHex(fd, image ? addr - image->bias : 0);
        if (image) {
            put(fd, " ");
            put(fd, image->path);
        }
        put(fd, "\n");
    }
    put(fd, "end\n");
    ::fsync(fd);
    ::close(fd);
    gPrepared.fd = -1;
    ::rename(gPrepared.partialPath, gPrepared.finalPath);
}

// Resets the handled signals and SIGPIPE to their default action, so the re-raised signal ends the
// process instead of entering onSignal again.
void restoreDefaults() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : kHandledSignals) sigaction(sig, &dfl, nullptr);
    sigaction(SIGPIPE, &dfl, nullptr);
}

// Returns 0 when there is no context or on other architectures; callStackSymbols then starts at
// frame 0.
std::uintptr_t faultingInstruction(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) return 0;
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    return 0;
#endif
}

void onSignal(int sig, siginfo_t*, void* context) {
    // write, fsync and rename may change errno, so it is saved here and restored before
    // re-raising.
    const int savedErrno = errno;
    int expected = 0;
    if (gClaimed.compare_exchange_strong(expected, 1)) {
        writeCrash("signalRaisedException", "Application received signal ", signalName(sig),
                   faultingInstruction(context));
    }
    restoreDefaults();
    errno = savedErrno;
    raise(sig);  // delivered with the default action once the handler returns
}

// Uncaught C++ exceptions: not a signal context, but the process is going down all the
// same, so the same prepared path is used.
void onTerminate() {
    // These defaults stand when there is no current exception, which is the case when
    // std::terminate is called directly.
    std::string name = "std::terminate";
    std::string reason = "terminate called without an active exception";
    if (std::exception_ptr current = std::current_exception()) {
        if (const std::type_info* type = abi::__cxa_current_exception_type()) {
            int status = 0;
            char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
            // Uses the demangled type name, or the mangled one if demangling fails.
            name = status == 0 && demangled ? demangled : type->name();
            std::free(demangled);
        }
        try {
            // Rethrowing is the only way to reach what(). An exception of any other type gets a
            // reason built from its type name.
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
            reason = "uncaught exception of type " + name;
        }
    }
    int expected = 0;
    if (gClaimed.compare_exchange_strong(expected, 1))
        writeCrash(name.c_str(), reason.c_str(), "", 0);
    // Defaults are restored first so the SIGABRT from std::abort goes straight to the default
    // action instead of through onSignal.
    restoreDefaults();
    std::abort();
}

// --- images -------------------------------------------------------------------------

std::string hex16(std::uint64_t v) {
    return platform::format("0x%016llx", v);
}

// dl_iterate_phdr reports the main program with an empty name, so its path comes from
// /proc/self/exe. The result is empty if readlink fails.
std::string executablePath() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Searches the loaded image's PT_NOTE segments in memory for the GNU build-id note; note names and
// descriptors are each padded to 4 bytes. Up to 16 bytes become uppercase hex, padded with zeros
// to 32 digits and grouped 8-4-4-4-12, so a 20-byte id keeps only its first 16 bytes. The result
// is empty when there is no such note.
std::string buildId(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        const auto* p = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + ph.p_vaddr);
        const auto* end = p + ph.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(p);
            const std::uint8_t* name = p + sizeof(ElfW(Nhdr));
            const std::uint8_t* desc = name + ((note->n_namesz + 3) & ~3u);
            // Stops this segment when a note would run past its end.
            if (desc + note->n_descsz > end) break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                std::memcmp(name, "GNU", 4) == 0) {
                std::string hex;
                for (unsigned k = 0; k < note->n_descsz && k < 16; ++k) {
                    hex += platform::format("%02X", desc[k]);
                }
                while (hex.size() < 32) hex += "0";
                return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                       hex.substr(16, 4) + "-" + hex.substr(20, 12);
            }
            p = desc + ((note->n_descsz + 3) & ~3u);
        }
    }
    return {};
}

const char* cpuArch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "i386";
#elif defined(__arm__)
    return "arm-unknown";
#elif defined(__powerpc__)
    return "powerpc";
#else
    return "???";
#endif
}

// dl_iterate_phdr calls this for each loaded object. The first call with an empty name while out
// is still null describes the main program into out. After the first call out is never null again,
// so no later empty-named object counts as the main one.
int collectImage(dl_phdr_info* info, size_t, void* data) {
    auto* out = static_cast<Json*>(data);
    std::string path = info->dlpi_name ? info->dlpi_name : "";
    const bool main = path.empty() && out->is_null();
    if (main) path = executablePath();
    // Start and end are the lowest and highest addresses over the PT_LOAD segments. With no such
    // segment they stay UINTPTR_MAX and 0, and the start >= end test drops the object.
    std::uintptr_t start = UINTPTR_MAX, end = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        start = std::min<std::uintptr_t>(start, info->dlpi_addr + ph.p_vaddr);
        end = std::max<std::uintptr_t>(end, info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
    }
    if (main) {
        *out = Json{{"image_name", fs::path(path).filename().string()},
                    {"image_base_address", hex16(start == UINTPTR_MAX ? 0 : start)},
                    {"slide_address", hex16(info->dlpi_addr)},
                    {"binary_uuid", buildId(info)},
                    {"cpu_arch", cpuArch()}};
    }
    if (out->is_null()) *out = Json::object();  // the first image was not the program
    // Objects with a relative or empty name, an empty range, or no room left in the table are left
    // out of the frame lookup.
    if (path.empty() || path[0] != '/' || start >= end || gPrepared.imageCount >= kMaxImages)
        return 0;
    Image& image = gPrepared.images[gPrepared.imageCount++];
    image.start = start;
    image.end = end;
    image.bias = info->dlpi_addr;
    std::snprintf(image.path, sizeof image.path, "%s", path.c_str());
    // Returning 0 lets dl_iterate_phdr go on to the next object.
    return 0;
}

// Builds the lines written ahead of every crash: a format line, the app version, then "key value"
// for each image-info key present. Carriage returns become spaces.
std::string renderPrefix(const Json& info) {
    std::string text = "pulse-crash 1\n";
    text += "version " + PAEnvironment::appVersionString() + "\n";
    for (const char* key :
         {"image_name", "image_base_address", "slide_address", "binary_uuid", "cpu_arch"}) {
        if (info.contains(key))
            text += std::string(key) + " " + info[key].get<std::string>() + "\n";
    }
    for (char& c : text) {
        if (c == '\r') c = ' ';
    }
    return text;
}

// Holds the cached main-image description; it stays null until imageInfo() first runs.
Json gImageInfo;

// --- symbols of an ELF file, for the next start ------------------------------------------

class ElfSymbols {
  public:
    // Maps the whole file read-only. On any failure, or for a file no larger than an ELF64 header,
    // data_ stays null and lookup finds nothing.
    explicit ElfSymbols(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(sizeof(Elf64_Ehdr))) {
            size_ = static_cast<std::size_t>(st.st_size);
            void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) data_ = static_cast<const std::uint8_t*>(p);
        }
        ::close(fd);
    }
    ~ElfSymbols() {
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    ElfSymbols(const ElfSymbols&) = delete;
    ElfSymbols& operator=(const ElfSymbols&) = delete;

    // The function containing the offset and the distance into it.
    std::optional<std::pair<std::string, std::uint64_t>> lookup(std::uint64_t offset) const {
        // Handles only 64-bit ELF, and only when the section header table lies inside the mapped
        // file.
        if (!data_ || std::memcmp(data_, ELFMAG, SELFMAG) != 0 || data_[EI_CLASS] != ELFCLASS64) {
            return std::nullopt;
        }
        const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(data_);
        if (eh->e_shentsize != sizeof(Elf64_Shdr) || eh->e_shoff > size_ ||
            eh->e_shnum > (size_ - eh->e_shoff) / sizeof(Elf64_Shdr)) {
            return std::nullopt;
        }
        const auto* sections = reinterpret_cast<const Elf64_Shdr*>(data_ + eh->e_shoff);
        // Searches the full symbol table first, then the dynamic one. The first function symbol
        // whose [value, value+size) holds the offset wins, with size 0 counted as 1. Offset 0x1234
        // against a symbol at 0x1200 of size 0x80 gives (name, 0x34).
        for (std::uint32_t wanted : {SHT_SYMTAB, SHT_DYNSYM}) {
            for (unsigned i = 0; i < eh->e_shnum; ++i) {
                const Elf64_Shdr& s = sections[i];
                if (s.sh_type != wanted || s.sh_link >= eh->e_shnum) continue;
                const Elf64_Shdr& strings = sections[s.sh_link];
                if (!inside(s.sh_offset, s.sh_size) || !inside(strings.sh_offset, strings.sh_size))
                    continue;
                const auto* syms = reinterpret_cast<const Elf64_Sym*>(data_ + s.sh_offset);
                const std::size_t count = s.sh_size / sizeof(Elf64_Sym);
                for (std::size_t k = 0; k < count; ++k) {
                    const Elf64_Sym& sym = syms[k];
                    if (ELF64_ST_TYPE(sym.st_info) != STT_FUNC || sym.st_value == 0) continue;
                    const std::uint64_t size = sym.st_size ? sym.st_size : 1;
                    if (offset < sym.st_value || offset >= sym.st_value + size) continue;
                    // The name's start is checked and its length bounded by the string section, so
                    // an unterminated name stops at the section's end.
                    if (sym.st_name >= strings.sh_size) continue;
                    const char* name =
                        reinterpret_cast<const char*>(data_ + strings.sh_offset + sym.st_name);
                    const std::size_t room = strings.sh_size - sym.st_name;
                    return std::make_pair(demangle(std::string(name, strnlen(name, room))),
                                          offset - sym.st_value);
                }
            }
        }
        return std::nullopt;
    }

  private:
    // Compares against size_ - offset rather than offset + length, so the sum cannot overflow.
    bool inside(std::uint64_t offset, std::uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    static std::string demangle(const std::string& name) {
        int status = 0;
        char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        std::string out = status == 0 && d ? d : name;
        std::free(d);
        return out;
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Reverses putEscaped: "\n" becomes a line end, and any other escaped character is kept as is. A
// lone backslash at the end is kept.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            out += s[i + 1] == 'n' ? '\n' : s[i + 1];
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

const std::map<int, std::string>& PAUncaughtExceptionHandler::signals() {
    // Built on first call and used for messages; the handler uses signalName instead.
    static const std::map<int, std::string> names = {{SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},
                                                     {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},
                                                     {SIGSEGV, "SIGSEGV"}, {SIGTRAP, "SIGTRAP"}};
    return names;
}

fs::path PAUncaughtExceptionHandler::crashFilePath() {
    // A hidden file in the caches folder, named after the bundle identifier.
    return platform::AppFolders::cachesPath() /
           platform::format(".%@_pulseCrash", platform::AppFolders::bundleIdentifierAsFileName());
}

// Collects once under the install mutex. Each collection refills gPrepared.images from index 0 as
// a side effect, and later calls return the cached copy.
Json PAUncaughtExceptionHandler::imageInfo() {
    std::lock_guard lock(gInstallMutex);
    if (gImageInfo.is_null()) {
        Json info;
        gPrepared.imageCount = 0;
        dl_iterate_phdr(collectImage, &info);
        gImageInfo = info.is_null() ? Json::object() : info;
    }
    return gImageInfo;
}

void PAUncaughtExceptionHandler::install() {
    // Called before taking the lock, because imageInfo() takes the same mutex, which is not
    // recursive.
    const Json info = imageInfo();
    std::lock_guard lock(gInstallMutex);
    if (gInstalled) return;
    gInstalled = true;
    // Starts suspended when analytics is off; setSuspended changes this later.
    gSuspended.store(!PulseConfig::analyticsEnabled());

    const std::string finalPath = crashFilePath().string();
    const std::string partialPath = finalPath + ".partial";
    std::snprintf(gPrepared.finalPath, sizeof gPrepared.finalPath, "%s", finalPath.c_str());
    std::snprintf(gPrepared.partialPath, sizeof gPrepared.partialPath, "%s", partialPath.c_str());
    // The file is created now so the handler only has to write. O_TRUNC empties a partial file
    // left by an earlier run. If opening fails, the handlers write nothing.
    gPrepared.fd = ::open(partialPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (gPrepared.fd < 0) platform::logf("PLOG: crash capture cannot write %@", partialPath);
    // The prefix is rendered now, so at crash time the handler only copies its bytes.
    gPrefix.store(new std::string(renderPrefix(info)));

    // backtrace() loads its unwinder on first use, which is not safe inside a handler.
    void* warm[2];
    backtrace(warm, 2);

    // A 64 KiB alternate stack, used through SA_ONSTACK so a handler can run after the normal
    // stack overflows.
    constexpr std::size_t kStack = 64 * 1024;
    gPrepared.stackMemory = new char[kStack];
    stack_t ss{};
    ss.ss_sp = gPrepared.stackMemory;
    ss.ss_size = kStack;
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = onSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // Earlier handlers are replaced without being saved, so they are not chained.
    for (int sig : kHandledSignals) sigaction(sig, &sa, nullptr);
    std::set_terminate(onTerminate);
}

// writeCrash reads this flag at crash time, so it can change at any point without installing
// again.
void PAUncaughtExceptionHandler::setSuspended(bool suspended) {
    gSuspended.store(suspended);
}

// Does nothing before install(). It renders from the cached image info and leaves the old prefix
// allocated, for the reason noted at gPrefix.
void PAUncaughtExceptionHandler::appVersionChanged() {
    std::lock_guard lock(gInstallMutex);
    if (!gInstalled) return;
    gPrefix.store(new std::string(renderPrefix(gImageInfo)));
}

// Reads "key value" lines. Unknown keys are ignored, a repeated key overwrites the earlier one,
// and frames are appended in file order. A good file is left in place until discardPendingCrash
// removes it.
std::optional<PAUncaughtExceptionHandler::Crash> PAUncaughtExceptionHandler::takePendingCrash() {
    const fs::path file = crashFilePath();
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Crash crash;
    std::string line;
    bool header = false, complete = false;
    while (std::getline(in, line)) {
        // A line with no space is all key with an empty value, as with "end".
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "pulse-crash") {
            header = true;
        } else if (key == "version") {
            crash.appVersion = value;
        } else if (key == "time") {
            crash.time = std::strtod(value.c_str(), nullptr);
        } else if (key == "name") {
            crash.name = unescape(value);
        } else if (key == "reason") {
            crash.reason = unescape(value);
        } else if (key == "pc") {
            crash.pc = std::strtoull(value.c_str(), nullptr, 16);
        } else if (key == "frame") {
            std::istringstream fields(value);
            Frame f;
            // Address and offset are unprefixed hex. The rest of the line, after leading spaces,
            // is the image path, which may contain spaces.
            fields >> std::hex >> f.address >> f.offset;
            std::getline(fields >> std::ws, f.image);
            crash.frames.push_back(f);
        } else if (key == "end") {
            complete = true;
        } else if (key == "image_name" || key == "image_base_address" || key == "slide_address" ||
                   key == "binary_uuid" || key == "cpu_arch") {
            crash.imageInfo[key] = value;
        }
    }
    // Without the header line or the closing "end" line, the file is renamed to ".damaged" so it
    // is not read again.
    if (!header || !complete) {
        in.close();
        std::error_code ec;
        fs::rename(file, file.string() + ".damaged", ec);
        platform::logf("PLOG: the crash file %@ could not be read; set aside", file.string());
        return std::nullopt;
    }
    return crash;
}

void PAUncaughtExceptionHandler::discardPendingCrash() {
    std::error_code ec;
    fs::remove(crashFilePath(), ec);
}

// Opens each image file at most once through the files map. Each line has the index padded to 4,
// the image's file name padded to 32, the address in 16 hex digits, then "function + distance" or
// the raw offset in hex.
std::vector<std::string> PAUncaughtExceptionHandler::Crash::callStackSymbols() const {
    std::map<std::string, std::unique_ptr<ElfSymbols>> files;
    std::vector<std::string> lines;
    // A signal's stack starts at the faulting instruction, not in the handler.
    std::size_t first = 0;
    // Frames before the one at pc belong to the handler. With pc 0 (an exception) or no match,
    // frames are kept from index 0.
    for (std::size_t i = 0; pc != 0 && i < frames.size(); ++i) {
        if (frames[i].address == pc) {
            first = i;
            break;
        }
    }
    int index = 0;
    for (std::size_t i = first; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        // Other frames hold return addresses: the call lies just before them.
        const std::uint64_t at = f.address == pc || f.offset == 0 ? f.offset : f.offset - 1;
        std::string symbol = platform::format("0x%llx", f.offset);
        if (!f.image.empty()) {
            auto& elf = files[f.image];
            if (!elf) elf = std::make_unique<ElfSymbols>(f.image);
            if (auto found = elf->lookup(at)) {
                symbol =
                    platform::format("%@ + %llu", found->first, found->second + (f.offset - at));
            }
        }
        std::string image = f.image.empty() ? "???" : fs::path(f.image).filename().string();
        // Names longer than 32 characters are kept whole and break the column alignment.
        if (image.size() < 32) image.resize(32, ' ');
        std::string number = std::to_string(index++);
        number.resize(4, ' ');
        lines.push_back(number + image + " " + platform::format("0x%016llx", f.address) + " " +
                        symbol);
    }
    return lines;
}

// Builds the parenthesised stack block, one tab-indented line per frame, and places it after the
// reason in the format string.
std::string PAUncaughtExceptionHandler::Crash::errorText() const {
    std::string stack = "(";
    for (const std::string& line : callStackSymbols()) stack += "\n\t" + line;
    stack += "\n)";
    return platform::format("%@\n%@\n(%@", reason, platform::FormatArg(), stack);
}

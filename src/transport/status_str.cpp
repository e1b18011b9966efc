// Status words as text: the library's named values, the two families that
// carry an error number, and everything else as a linecard's status.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "acl_tcam.h"

namespace {

// A status matched by its whole value, with a fixed text that needs no buffer.
struct Named {
    acl_tcam_status status;
    const char *text;
};

// The array size must equal the number of rows: a larger one would compile and leave an entry
// whose text is null.
constexpr std::array<Named, 8> kNamed = {{
    {ACL_TCAM_OK, "ACL_TCAM_OK: success"},
    {ACL_TCAM_ERR_FORMAT,
     "ACL_TCAM_ERR_FORMAT: gen-6 request refused (flag missing or linecard cannot take it)"},
    {ACL_TCAM_ERR_NO_FIELD, "ACL_TCAM_ERR_NO_FIELD: the field is not present in the entry"},
    {ACL_TCAM_ERR_INVALID_ARG,
     "ACL_TCAM_ERR_INVALID_ARG: a required pointer is null or a value is out of range"},
    {ACL_TCAM_ERR_NO_PAYLOAD, "ACL_TCAM_ERR_NO_PAYLOAD: the reply carries no payload"},
    {ACL_TCAM_ERR_NO_MEMORY, "ACL_TCAM_ERR_NO_MEMORY: a heap allocation failed"},
    {ACL_TCAM_ERR_BAD_INSTANCE, "ACL_TCAM_ERR_BAD_INSTANCE: TCAM instance other than 0 or 1"},
    {ACL_TCAM_ERR_NOT_TCAM_INTF,
     "ACL_TCAM_ERR_NOT_TCAM_INTF: the interface is not associated with a TCAM"},
}};

// A family whose low 12 bits hold an error number.
struct Family {
    // The low 12 bits must be zero, since they carry the error number in a real status.
    acl_tcam_status base;
    const char *name;
    const char *alone;  // the text when there is no buffer to write into
};
// The two masks split a status without overlap: a family base with 0x016 in its low bits yields
// that base and error number 22.
constexpr uint32_t kFamilyMask = 0xfffff000u;
constexpr uint32_t kErrnoMask = 0x00000fffu;
constexpr std::array<Family, 2> kFamilies = {{
    {ACL_TCAM_ERR_SYS, "ACL_TCAM_ERR_SYS", "ACL_TCAM_ERR_SYS: system or message-service error"},
    {ACL_TCAM_ERR_DOWNLOAD, "ACL_TCAM_ERR_DOWNLOAD",
     "ACL_TCAM_ERR_DOWNLOAD: table-download notification refused"},
}};
// A base with any low bit set could never equal a masked status, so its family would silently stop
// matching.
static_assert((ACL_TCAM_ERR_SYS & ~kFamilyMask) == 0 && (ACL_TCAM_ERR_DOWNLOAD & ~kFamilyMask) == 0);

constexpr const char kLinecardAlone[] = "linecard status";

// Error numbers by name.  Built from the system's own macros so that the
// numbers are the target's; where two names share a number the first wins.
struct ErrnoName {
    int number;
    const char *name;
};
// The # operator takes the argument before macro expansion, so the text stays EPERM while the
// first member becomes its number.
#define ACL_ERRNO(e) ErrnoName{e, #e}
// Order decides between aliases: EDEADLK stands before EDEADLOCK, so it names the number where
// both are equal, as on most Linux targets. Each #ifdef tests one macro on behalf of its whole
// group, so a target that defines the tested name must define the rest of that group too.
constexpr ErrnoName kErrnoNames[] = {
    ACL_ERRNO(EPERM), ACL_ERRNO(ENOENT), ACL_ERRNO(ESRCH), ACL_ERRNO(EINTR), ACL_ERRNO(EIO),
    ACL_ERRNO(ENXIO), ACL_ERRNO(E2BIG), ACL_ERRNO(ENOEXEC), ACL_ERRNO(EBADF), ACL_ERRNO(ECHILD),
    ACL_ERRNO(EAGAIN), ACL_ERRNO(ENOMEM), ACL_ERRNO(EACCES), ACL_ERRNO(EFAULT),
    ACL_ERRNO(EBUSY), ACL_ERRNO(EEXIST), ACL_ERRNO(EXDEV), ACL_ERRNO(ENODEV),
    ACL_ERRNO(ENOTDIR), ACL_ERRNO(EISDIR), ACL_ERRNO(EINVAL), ACL_ERRNO(ENFILE),
    ACL_ERRNO(EMFILE), ACL_ERRNO(ENOTTY), ACL_ERRNO(ETXTBSY), ACL_ERRNO(EFBIG),
    ACL_ERRNO(ENOSPC), ACL_ERRNO(ESPIPE), ACL_ERRNO(EROFS), ACL_ERRNO(EMLINK), ACL_ERRNO(EPIPE),
    ACL_ERRNO(EDOM), ACL_ERRNO(ERANGE), ACL_ERRNO(EDEADLK), ACL_ERRNO(ENAMETOOLONG),
    ACL_ERRNO(ENOLCK), ACL_ERRNO(ENOSYS), ACL_ERRNO(ENOTEMPTY), ACL_ERRNO(ELOOP),
    ACL_ERRNO(ENOMSG), ACL_ERRNO(EIDRM), ACL_ERRNO(ENOSTR), ACL_ERRNO(ENODATA),
    ACL_ERRNO(ETIME), ACL_ERRNO(ENOSR), ACL_ERRNO(ENOLINK), ACL_ERRNO(EPROTO),
    ACL_ERRNO(EMULTIHOP), ACL_ERRNO(EBADMSG), ACL_ERRNO(EOVERFLOW), ACL_ERRNO(EILSEQ),
    ACL_ERRNO(ENOTSOCK), ACL_ERRNO(EDESTADDRREQ), ACL_ERRNO(EMSGSIZE), ACL_ERRNO(EPROTOTYPE),
    ACL_ERRNO(ENOPROTOOPT), ACL_ERRNO(EPROTONOSUPPORT), ACL_ERRNO(EOPNOTSUPP),
    ACL_ERRNO(EAFNOSUPPORT), ACL_ERRNO(EADDRINUSE), ACL_ERRNO(EADDRNOTAVAIL),
    ACL_ERRNO(ENETDOWN), ACL_ERRNO(ENETUNREACH), ACL_ERRNO(ENETRESET), ACL_ERRNO(ECONNABORTED),
    ACL_ERRNO(ECONNRESET), ACL_ERRNO(ENOBUFS), ACL_ERRNO(EISCONN), ACL_ERRNO(ENOTCONN),
    ACL_ERRNO(ETIMEDOUT), ACL_ERRNO(ECONNREFUSED), ACL_ERRNO(EHOSTUNREACH), ACL_ERRNO(EALREADY),
    ACL_ERRNO(EINPROGRESS), ACL_ERRNO(ESTALE), ACL_ERRNO(EDQUOT), ACL_ERRNO(ECANCELED),
    ACL_ERRNO(EOWNERDEAD), ACL_ERRNO(ENOTRECOVERABLE),
#ifdef ENOTBLK
    ACL_ERRNO(ENOTBLK),
#endif
#ifdef ECHRNG
    ACL_ERRNO(ECHRNG), ACL_ERRNO(EL2NSYNC), ACL_ERRNO(EL3HLT), ACL_ERRNO(EL3RST),
    ACL_ERRNO(ELNRNG), ACL_ERRNO(EUNATCH), ACL_ERRNO(ENOCSI), ACL_ERRNO(EL2HLT),
    ACL_ERRNO(EBADE), ACL_ERRNO(EBADR), ACL_ERRNO(EXFULL), ACL_ERRNO(ENOANO),
    ACL_ERRNO(EBADRQC), ACL_ERRNO(EBADSLT),
#endif
#ifdef EDEADLOCK
    ACL_ERRNO(EDEADLOCK),
#endif
#ifdef EBFONT
    ACL_ERRNO(EBFONT), ACL_ERRNO(ENONET), ACL_ERRNO(ENOPKG), ACL_ERRNO(EREMOTE),
    ACL_ERRNO(EADV), ACL_ERRNO(ESRMNT), ACL_ERRNO(ECOMM), ACL_ERRNO(EDOTDOT),
    ACL_ERRNO(ENOTUNIQ), ACL_ERRNO(EBADFD), ACL_ERRNO(EREMCHG), ACL_ERRNO(ELIBACC),
    ACL_ERRNO(ELIBBAD), ACL_ERRNO(ELIBSCN), ACL_ERRNO(ELIBMAX), ACL_ERRNO(ELIBEXEC),
    ACL_ERRNO(ERESTART), ACL_ERRNO(ESTRPIPE), ACL_ERRNO(EUSERS), ACL_ERRNO(ESOCKTNOSUPPORT),
    ACL_ERRNO(EPFNOSUPPORT), ACL_ERRNO(ESHUTDOWN), ACL_ERRNO(ETOOMANYREFS),
    ACL_ERRNO(EHOSTDOWN), ACL_ERRNO(EUCLEAN), ACL_ERRNO(ENOTNAM), ACL_ERRNO(ENAVAIL),
    ACL_ERRNO(EISNAM), ACL_ERRNO(EREMOTEIO), ACL_ERRNO(ENOMEDIUM), ACL_ERRNO(EMEDIUMTYPE),
    ACL_ERRNO(ENOKEY), ACL_ERRNO(EKEYEXPIRED), ACL_ERRNO(EKEYREVOKED), ACL_ERRNO(EKEYREJECTED),
#endif
#ifdef ERFKILL
    ACL_ERRNO(ERFKILL), ACL_ERRNO(EHWPOISON),
#endif
};
#undef ACL_ERRNO

// Null means that the number has no entry here; family_text then prints the number itself.
const char *errno_name(int number) {
    for (const ErrnoName &e : kErrnoNames) {
        if (e.number == number) return e.name;
    }
    return nullptr;
}

// strerror_r comes in two forms: the GNU one returns the text (which may or
// may not be in the buffer), the POSIX one fills the buffer and returns 0.
[[maybe_unused]] const char *strerror_result(const char *text, const char *) { return text; }
// Overload resolution on the return type of strerror_r picks the matching form at compile time,
// which leaves the other overload unused. A nonzero result means the buffer cannot be relied on,
// hence null.
[[maybe_unused]] const char *strerror_result(int rc, const char *buf) {
    return rc == 0 ? buf : nullptr;
}

// Requires a non-null buf and a nonzero size, which acl_tcam_status_str has checked. Text that
// does not fit is cut by snprintf and still terminated.
void family_text(const Family &family, int number, char *buf, size_t size) {
    // Zero is no error number, and strerror_r would describe it as a success inside an error text.
    if (number == 0) {
        std::snprintf(buf, size, "%s (no error number)", family.name);
        return;
    }
    char text[96] = "";
    const char *described = strerror_result(strerror_r(number, text, sizeof text), text);
    // Covers both a failed POSIX call and an empty description, so the formats below always get a
    // printable string.
    if (described == nullptr || *described == '\0') described = "unknown error";
    // On Linux with glibc's default messages, number 22 in the first family gives
    // "ACL_TCAM_ERR_SYS (EINVAL): Invalid argument". A number without a name is shown as "(error
    // N)" instead.
    if (const char *name = errno_name(number); name != nullptr) {
        std::snprintf(buf, size, "%s (%s): %s", family.name, name, described);
    } else {
        std::snprintf(buf, size, "%s (error %d): %s", family.name, number, described);
    }
}

}  // namespace

extern "C" {

// Tries the exact values, then the families, then falls back to a linecard status. Callers must
// use the returned pointer and not buf: it may be a constant string, in which case buf was not
// written. The result is never to be freed.
ACL_TCAM_API const char *acl_tcam_status_str(acl_tcam_status status, char *buf, size_t size) {
    // Exact values go first so that a named status keeps its own text even if its upper bits equal
    // a family base.
    for (const Named &n : kNamed) {
        if (n.status == status) return n.text;
    }
    // A size of 0 counts as no buffer, because snprintf would then write nothing, not even a
    // terminator, and returning buf would hand out unset text.
    const bool have_buf = buf != nullptr && size > 0;
    for (const Family &f : kFamilies) {
        if ((status & kFamilyMask) != f.base) continue;
        if (!have_buf) return f.alone;
        // strerror_r and snprintf may change errno; restoring it lets a caller format a status and
        // still examine its own errno afterwards.
        const int saved = errno;
        family_text(f, static_cast<int>(status & kErrnoMask), buf, size);
        errno = saved;
        return buf;
    }
    // Any status left over is taken as the linecard's. Without a buffer its value is lost and only
    // the fixed words are returned; with one, 31 becomes "linecard status 0x1f".
    if (!have_buf) return kLinecardAlone;
    std::snprintf(buf, size, "linecard status 0x%x", static_cast<unsigned>(status));
    return buf;
}

}  // extern "C"

/*
 * Prepares the surroundings a test needs and undoes them afterwards: files and folders, a private
 * registry branch on Windows, lowered root privileges on Linux and a temporary catalogue. Setup
 * that goes wrong generally stops the run through qFatal, so a test does not continue on a false
 * basis; PermissionsBind instead records the outcome in ok_. Scoped state is tied to object
 * lifetime, while the registry redirection lasts until the process exits.
 */
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <QRandomGenerator>
#include <QSettings>

#include "app/config/settings.h"

#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <cstdlib>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VESKAR_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Asked in a nested #if because a preprocessor without __has_feature could not parse the call,
// even behind a defined() test on the same line.
#define VESKAR_LEAK_CHECKER 1
#endif
#endif
#ifdef VESKAR_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace veskar::test {

#ifdef VESKAR_LEAK_CHECKER
// Allocations made by this thread while the object lives are not reported as leaks. The calls nest
// but have to balance, so create and destroy the object on one thread.
LeakCheckPaused::LeakCheckPaused() { __lsan_disable(); }
LeakCheckPaused::~LeakCheckPaused() { __lsan_enable(); }
#else
LeakCheckPaused::LeakCheckPaused() = default;
LeakCheckPaused::~LeakCheckPaused() = default;
#endif

// Replaces an existing file. The result of mkpath is not examined because a missing folder makes
// the open fail; a short write counts as failure too.
void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write test file %s", qPrintable(path));
    }
}

#ifdef Q_OS_WIN
namespace {

// An empty key means that nothing has been redirected yet. The string is constructed before the
// exit handler is registered, so it is still alive when that handler runs.
QString& private_registry_key() {
    static QString key;
    return key;
}

// The pointer belongs to text and is valid only while that string lives unchanged.
const wchar_t* wide(const QString& text) { return reinterpret_cast<const wchar_t*>(text.utf16()); }

void remove_private_registry_key() {
    // The override has to go first, or the paths below would be looked up inside the private key
    // itself.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(private_registry_key()));
    RegDeleteKeyW(HKEY_CURRENT_USER, wide(private_registry_key()));
    // RegDeleteKeyW refuses a key that still has subkeys, so the shared parent survives while
    // another process has its own key there.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\VeskarTests");  // only once no other test uses it
}

}  // namespace

// Later calls return at once. The name joins the process id and eight hex digits, as in
// 1234-0000beef, so a reused process id does not meet a key left behind.
void redirect_current_user_registry() {
    if (!private_registry_key().isEmpty()) return;
    private_registry_key() = QStringLiteral("Software\\VeskarTests\\%1-%2")
                                 .arg(GetCurrentProcessId())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // Created before the override, while HKEY_CURRENT_USER still means the user's real branch.
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wide(private_registry_key()), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        qFatal("cannot create the registry key %s", qPrintable(private_registry_key()));
    std::atexit(remove_private_registry_key);
    if (RegOverridePredefKey(HKEY_CURRENT_USER, key) != ERROR_SUCCESS) qFatal("cannot redirect HKEY_CURRENT_USER");
    // Proof that the settings store now lands in the private key: a value put there directly is
    // what the store reads.
    const QString store_key = QStringLiteral("Software\\%1\\%2").arg(settings::SETTINGS_ORGANIZATION, settings::SETTINGS_APPLICATION);
    const QString token = private_registry_key().section(QLatin1Char('\\'), -1);
    // A REG_SZ size is in bytes and includes the terminator: a token of 13 characters gives 14 * 2
    // = 28.
    const auto bytes = DWORD((token.size() + 1) * sizeof(wchar_t));
    const bool put = RegSetKeyValueW(key, wide(store_key), L"isolationProbe", REG_SZ, wide(token), bytes) == ERROR_SUCCESS;
    // Windows keeps its own reference to the overriding key, so closing this handle does not end
    // the redirection.
    RegCloseKey(key);
    QSettings probe(settings::SETTINGS_ORGANIZATION, settings::SETTINGS_APPLICATION);
    const QString read = probe.value(QStringLiteral("isolationProbe")).toString();
    if (!put || read != token)
        qFatal("settings store not isolated: %s (put %d, read \"%s\")", qPrintable(probe.fileName()), int(put),
               qPrintable(read));
    probe.remove(QStringLiteral("isolationProbe"));
}
#endif

bool under_wine() {
#ifdef Q_OS_WIN
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports this function and the one in Windows does not, so its presence is the
    // whole test.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

void mark_hidden([[maybe_unused]] const QString& path) {
#ifdef Q_OS_WIN
    const auto native = QDir::toNativeSeparators(path);
    const DWORD attributes = GetFileAttributesW(wide(native));
    // The bit is added to the attributes just read, so the others, such as read-only, are kept.
    if (attributes == INVALID_FILE_ATTRIBUTES || !SetFileAttributesW(wide(native), attributes | FILE_ATTRIBUTE_HIDDEN))
        qFatal("cannot hide %s", qPrintable(path));
#endif
}

QString fixture(const QString& name) { return QStringLiteral(VESKAR_TEST_FIXTURES "/") + name; }

#ifdef Q_OS_LINUX
namespace {

struct Capabilities {
    // Version 3 of the interface splits the capabilities over two 32-bit data blocks, hence the
    // array of two. Process id 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};

    bool read() { return syscall(SYS_capget, &header, data) == 0; }
    bool write() { return syscall(SYS_capset, &header, data) == 0; }
};

// Both capabilities have numbers below 32, so the mask applies to data[0].
constexpr unsigned ACCESS_OVERRIDES = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

// Root bypasses file permission bits, so a test of denied access would find everything open. Other
// users have nothing to lower. Only the effective set changes; the permitted set stays, which lets
// the destructor raise the bits again on the same thread.
PermissionsBind::PermissionsBind() {
    if (geteuid() != 0) return;
    Capabilities caps;
    ok_ = false;
    if (!caps.read()) return;
    saved_effective_ = caps.data[0].effective;
    caps.data[0].effective &= ~ACCESS_OVERRIDES;
    lowered_ = ok_ = caps.write();
}

PermissionsBind::~PermissionsBind() {
    if (!lowered_) return;
    Capabilities caps;
    if (!caps.read()) return;
    // The sets are read afresh, so only the saved effective word is put back.
    caps.data[0].effective = saved_effective_;
    caps.write();
}
#else
PermissionsBind::PermissionsBind() {}
PermissionsBind::~PermissionsBind() {}
#endif

#ifndef Q_OS_WIN
// Takes the path as raw bytes. Starting at 1 skips a leading slash: /a/b/c creates /a and /a/b. An
// existing folder makes mkdir fail harmlessly, and a real failure shows when the file is opened.
void write_raw_file(const QByteArray& path, const QByteArray& bytes) {
    // Parents one by one: their names need not be UTF-8 either.
    for (qsizetype i = 1; i < path.size(); ++i)
        if (path.at(i) == '/') ::mkdir(path.left(i).constData(), 0700);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        qFatal("cannot write test file %s", path.constData());
    ::close(fd);
}

namespace {

const QByteArray DEEP_NAME(200, 'd');
constexpr int DEEP_LEVELS = 22;  // 22 * 201 bytes: past PATH_MAX (4096) wherever the chain starts

}  // namespace

// Each level is made relative to its parent's descriptor, so no call sees a long path. Returns the
// topmost new folder, which is what remove_deep_tree expects. An existing chain makes mkdirat fail
// and stops the run.
QString make_too_deep_tree(const QString& folder) {
    int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < DEEP_LEVELS && fd >= 0; ++level) {
        if (::mkdirat(fd, DEEP_NAME.constData(), 0700) != 0) qFatal("cannot create a deep folder");
        const int next = ::openat(fd, DEEP_NAME.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        // A failed openat leaves -1 here, which ends the loop and is reported below it.
        fd = next;
    }
    if (fd < 0) qFatal("cannot open a deep folder");
    ::close(fd);
    return folder + QLatin1Char('/') + QString::fromLatin1(DEEP_NAME);
}

void remove_deep_tree(const QString& first) {
    // Descend by descriptor, then remove from the bottom up: the full path is too long to name.
    std::vector<int> fds{::open(QFile::encodeName(first).constData(), O_RDONLY | O_DIRECTORY)};
    while (fds.back() >= 0) {
        const int next = ::openat(fds.back(), DEEP_NAME.constData(), O_RDONLY | O_DIRECTORY);
        if (next < 0) break;
        fds.push_back(next);
    }
    // Index 0 is the first folder, which has no parent descriptor here; it is closed separately
    // and removed by its path. AT_REMOVEDIR removes only empty folders, so the deepest has to go
    // first.
    for (std::size_t i = fds.size() - 1; i > 0; --i) {
        ::close(fds[i]);
        ::unlinkat(fds[i - 1], DEEP_NAME.constData(), AT_REMOVEDIR);
    }
    if (fds[0] >= 0) ::close(fds[0]);
    QDir().rmdir(first);
}
#endif

}  // namespace veskar::test

#include "app/config/settings.h"

namespace veskar::test {

TempCatalogue::TempCatalogue() {
    if (!dir.isValid()) qFatal("cannot create a temporary folder");
    // Set before db_path() is evaluated and the application is built, so both run with the
    // temporary folder in force.
    settings::set_base_dir(dir.path());
    app = build_application(db_path(), false);
}

TempCatalogue::~TempCatalogue() {
    // The application is destroyed while the base folder still applies; the member dir outlives
    // this body, so the folder is still there too.
    app.reset();
    settings::set_base_dir(QString());
}

}  // namespace veskar::test

// The file chooser of the XDG desktop portal over the session bus. libdbus
// is opened at run time, so the program starts without it; only the handful
// of its functions used here are declared, with opaque storage for its
// stack-allocated records.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/dialogs.h"
#include "platform/symbols.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

struct DBusConnection;
struct DBusMessage;
using dbus_bool_t = std::uint32_t;

// Larger than libdbus's own records; it writes only the fields it has.
struct DBusError {
    const char* name;
    const char* message;
    alignas(8) unsigned char opaque[64];
};
struct DBusMessageIter {
    alignas(8) unsigned char opaque[256];
};

// These D-Bus type codes equal the letters used in signatures, apart from struct and dict entry:
// signatures write those as "(...)" and "{...}", while 'r' and 'e' appear only as codes.
constexpr int kTypeBoolean = 'b';
constexpr int kTypeString = 's';
constexpr int kTypeUint32 = 'u';
constexpr int kTypeByte = 'y';
constexpr int kTypeObjectPath = 'o';
constexpr int kTypeArray = 'a';
constexpr int kTypeVariant = 'v';
constexpr int kTypeStruct = 'r';
constexpr int kTypeDictEntry = 'e';

// Filled by dbus_api through symbol names. The compiler cannot compare these signatures with
// libdbus's header, so each must be kept equal to the C declaration by hand.
struct DBusApi {
    void (*error_init)(DBusError*);
    void (*error_free)(DBusError*);
    // A private connection is not shared with other libdbus users in the process, so the code that
    // opens it must also register, close and release it.
    DBusConnection* (*open_private)(const char*, DBusError*);
    dbus_bool_t (*bus_register)(DBusConnection*, DBusError*);
    void (*set_exit_on_disconnect)(DBusConnection*, dbus_bool_t);
    const char* (*bus_get_unique_name)(DBusConnection*);
    void (*bus_add_match)(DBusConnection*, const char*, DBusError*);
    DBusMessage* (*new_method_call)(const char*, const char*, const char*, const char*);
    void (*iter_init_append)(DBusMessage*, DBusMessageIter*);
    dbus_bool_t (*iter_append_basic)(DBusMessageIter*, int, const void*);
    dbus_bool_t (*iter_append_fixed_array)(DBusMessageIter*, int, const void*, int);
    dbus_bool_t (*iter_open_container)(DBusMessageIter*, int, const char*, DBusMessageIter*);
    dbus_bool_t (*iter_close_container)(DBusMessageIter*, DBusMessageIter*);
    DBusMessage* (*send_with_reply_and_block)(DBusConnection*, DBusMessage*, int, DBusError*);
    void (*message_unref)(DBusMessage*);
    // Returns false once the connection is gone, which is what ends the wait in run_portal_call.
    dbus_bool_t (*read_write)(DBusConnection*, int);
    DBusMessage* (*pop_message)(DBusConnection*);
    dbus_bool_t (*is_signal)(DBusMessage*, const char*, const char*);
    const char* (*get_path)(DBusMessage*);
    dbus_bool_t (*iter_init)(DBusMessage*, DBusMessageIter*);
    int (*iter_get_arg_type)(DBusMessageIter*);
    void (*iter_get_basic)(DBusMessageIter*, void*);
    dbus_bool_t (*iter_next)(DBusMessageIter*);
    void (*iter_recurse)(DBusMessageIter*, DBusMessageIter*);
    void (*connection_close)(DBusConnection*);
    void (*connection_unref)(DBusConnection*);
};

// The load runs once, on the first call, and C++ makes that initialisation safe across threads. A
// failure is remembered as well: later calls return null without trying again. The library handle
// is not closed after success, so the pointers stay valid.
const DBusApi* dbus_api() {
    static const DBusApi* api = [] () -> const DBusApi* {
        // RTLD_NOW resolves the library's own references at once, so a broken one fails here and
        // not in the middle of a call. RTLD_LOCAL keeps its symbols from serving other libraries'
        // lookups.
        void* lib = ::dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return nullptr;
        // Static, because its address is returned and must outlive the lambda.
        static DBusApi a{};
        // The chain stops at the first symbol that fails to bind. The table is then only partly
        // filled, and null is returned in its place.
        bool ok = bind_symbol(lib, "dbus_error_init", a.error_init) &&
                  bind_symbol(lib, "dbus_error_free", a.error_free) &&
                  bind_symbol(lib, "dbus_connection_open_private", a.open_private) &&
                  bind_symbol(lib, "dbus_bus_register", a.bus_register) &&
                  bind_symbol(lib, "dbus_connection_set_exit_on_disconnect", a.set_exit_on_disconnect) &&
                  bind_symbol(lib, "dbus_bus_get_unique_name", a.bus_get_unique_name) &&
                  bind_symbol(lib, "dbus_bus_add_match", a.bus_add_match) &&
                  bind_symbol(lib, "dbus_message_new_method_call", a.new_method_call) &&
                  bind_symbol(lib, "dbus_message_iter_init_append", a.iter_init_append) &&
                  bind_symbol(lib, "dbus_message_iter_append_basic", a.iter_append_basic) &&
                  bind_symbol(lib, "dbus_message_iter_append_fixed_array", a.iter_append_fixed_array) &&
                  bind_symbol(lib, "dbus_message_iter_open_container", a.iter_open_container) &&
                  bind_symbol(lib, "dbus_message_iter_close_container", a.iter_close_container) &&
                  bind_symbol(lib, "dbus_connection_send_with_reply_and_block", a.send_with_reply_and_block) &&
                  bind_symbol(lib, "dbus_message_unref", a.message_unref) &&
                  bind_symbol(lib, "dbus_connection_read_write", a.read_write) &&
                  bind_symbol(lib, "dbus_connection_pop_message", a.pop_message) &&
                  bind_symbol(lib, "dbus_message_is_signal", a.is_signal) &&
                  bind_symbol(lib, "dbus_message_get_path", a.get_path) &&
                  bind_symbol(lib, "dbus_message_iter_init", a.iter_init) &&
                  bind_symbol(lib, "dbus_message_iter_get_arg_type", a.iter_get_arg_type) &&
                  bind_symbol(lib, "dbus_message_iter_get_basic", a.iter_get_basic) &&
                  bind_symbol(lib, "dbus_message_iter_next", a.iter_next) &&
                  bind_symbol(lib, "dbus_message_iter_recurse", a.iter_recurse) &&
                  bind_symbol(lib, "dbus_connection_close", a.connection_close) &&
                  bind_symbol(lib, "dbus_connection_unref", a.connection_unref);
        return ok ? &a : nullptr;
    }();
    return api;
}

// The session bus's address, read afresh each time (libdbus's own lookup
// keeps the first one for the life of the process). Without one nothing is
// tried: libdbus would otherwise launch a bus of its own.
std::optional<std::string> session_bus_address() {
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A variable that is set but empty counts as unset, here and for the runtime folder below.
    if (addr && *addr) return std::string(addr);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return std::nullopt;
    std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    // With XDG_RUNTIME_DIR at "/run/user/1000" this looks for "/run/user/1000/bus". A missing
    // entry or one that is not a socket means no address, and the caller falls back to zenity.
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    return "unix:path=" + socket;
}

// Writes v as a D-Bus variant whose signature follows from the alternative it holds. The four
// branches cover every alternative of PortalValue, and an inner container has to be closed before
// its parent is used again. False means the variant could not be opened or closed.
bool append_value(const DBusApi& d, DBusMessageIter* it, const PortalValue& v) {
    DBusMessageIter var{};
    if (const bool* b = std::get_if<bool>(&v.value)) {
        if (!d.iter_open_container(it, kTypeVariant, "b", &var)) return false;
        // libdbus reads 32 bits through the pointer, more than a C++ bool usually has, so the
        // value is widened first.
        dbus_bool_t x = *b ? 1 : 0;
        d.iter_append_basic(&var, kTypeBoolean, &x);
    } else if (const std::string* s = std::get_if<std::string>(&v.value)) {
        if (!d.iter_open_container(it, kTypeVariant, "s", &var)) return false;
        // iter_append_basic wants the address of the value, and for a string the value is the char
        // pointer itself, hence &p and not p.
        const char* p = s->c_str();
        d.iter_append_basic(&var, kTypeString, &p);
    } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&v.value)) {
        if (!d.iter_open_container(it, kTypeVariant, "ay", &var)) return false;
        DBusMessageIter arr{};
        d.iter_open_container(&var, kTypeArray, "y", &arr);
        const std::uint8_t* p = bytes->data();
        // This too takes the address of the pointer to the data. The length counts elements, which
        // for bytes is the byte count, including the NUL that folder_value adds.
        d.iter_append_fixed_array(&arr, kTypeByte, &p, static_cast<int>(bytes->size()));
        d.iter_close_container(&var, &arr);
    } else if (const auto* f = std::get_if<PortalValue::Filters>(&v.value)) {
        if (!d.iter_open_container(it, kTypeVariant, "a(sa(us))", &var)) return false;
        DBusMessageIter list{};
        d.iter_open_container(&var, kTypeArray, "(sa(us))", &list);
        for (const auto& [name, patterns] : f->list) {
            DBusMessageIter entry{}, pats{};
            // libdbus wants a null signature for structs and dict entries; their contents are
            // described by the signature of the array around them.
            d.iter_open_container(&list, kTypeStruct, nullptr, &entry);
            const char* n = name.c_str();
            d.iter_append_basic(&entry, kTypeString, &n);
            d.iter_open_container(&entry, kTypeArray, "(us)", &pats);
            for (const auto& [kind, glob] : patterns) {
                DBusMessageIter pat{};
                d.iter_open_container(&pats, kTypeStruct, nullptr, &pat);
                std::uint32_t k = kind;
                d.iter_append_basic(&pat, kTypeUint32, &k);
                const char* g = glob.c_str();
                d.iter_append_basic(&pat, kTypeString, &g);
                d.iter_close_container(&pats, &pat);
            }
            // Closing runs from the inside out: patterns, then this filter's struct, then the list
            // after the loop.
            d.iter_close_container(&entry, &pats);
            d.iter_close_container(&list, &entry);
        }
        d.iter_close_container(&var, &list);
    }
    return d.iter_close_container(it, &var) != 0;
}

// Reads (u response, a{sv} results) and collects results["uris"].
std::optional<std::vector<fs::path>> read_response(const DBusApi& d, DBusMessage* msg) {
    DBusMessageIter it{};
    // A response that does not start with a uint32 is treated like a portal failure, so the caller
    // goes on to zenity.
    if (!d.iter_init(msg, &it) || d.iter_get_arg_type(&it) != kTypeUint32) return std::nullopt;
    std::uint32_t code = 0;
    d.iter_get_basic(&it, &code);
    if (code == 1) return std::vector<fs::path>{};  // cancelled by the user
    if (code != 0) return std::nullopt;              // the portal failed: try zenity
    std::vector<fs::path> paths;
    // Success without a results array gives an empty list, not "no value", so zenity is not
    // started after a dialog that was already answered.
    if (!d.iter_next(&it) || d.iter_get_arg_type(&it) != kTypeArray) return paths;
    DBusMessageIter dict{};
    d.iter_recurse(&it, &dict);
    // At the end of the array the type is the invalid code, not a dict entry, and the loop stops.
    // Entries with other keys are passed over.
    while (d.iter_get_arg_type(&dict) == kTypeDictEntry) {
        DBusMessageIter entry{};
        d.iter_recurse(&dict, &entry);
        const char* key = nullptr;
        if (d.iter_get_arg_type(&entry) == kTypeString) d.iter_get_basic(&entry, &key);
        // The order of the tests matters: iter_next moves from the key to its value and must run
        // only after the key has matched.
        if (key && std::string_view(key) == "uris" && d.iter_next(&entry) && d.iter_get_arg_type(&entry) == kTypeVariant) {
            DBusMessageIter var{}, arr{};
            d.iter_recurse(&entry, &var);
            if (d.iter_get_arg_type(&var) == kTypeArray) {
                d.iter_recurse(&var, &arr);
                while (d.iter_get_arg_type(&arr) == kTypeString) {
                    const char* uri = nullptr;
                    d.iter_get_basic(&arr, &uri);
                    // A URI that path_from_file_uri refuses is left out and the others are kept.
                    // The accepted ones are copied into paths, so they outlive the message that
                    // uri points into.
                    if (uri)
                        if (auto p = path_from_file_uri(uri)) paths.push_back(std::move(*p));
                    d.iter_next(&arr);
                }
            }
        }
        d.iter_next(&dict);
    }
    return paths;
}

// The path narrows the subscription to one request, so the Response signals of other requests do
// not match this rule.
std::string match_rule(std::string_view path) {
    return "type='signal',interface='org.freedesktop.portal.Request',member='Response',path='" + std::string(path) + "'";
}

}  // namespace

std::string next_portal_token() {
    static std::atomic<std::uint64_t> counter{0};
    // Process 812 gets "vandrel812_1", then "vandrel812_2". The atomic counter keeps tokens apart
    // across threads and the process id across processes. Letters, digits and "_" are what an
    // object path element allows, so the token can be used unescaped.
    return "vandrel" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// Opens a connection of its own, subscribes to the answer, makes the call and waits for the
// signal. No value tells the caller to try zenity; an empty list means the matter is settled
// without a choice. Once the connection is registered, each return goes through finish.
std::optional<std::vector<fs::path>> run_portal_call(const PortalCall& call) {
    auto address = session_bus_address();
    if (!address) return std::nullopt;
    const DBusApi* api = dbus_api();
    if (!api) return std::nullopt;
    const DBusApi& d = *api;

    DBusError err{};
    d.error_init(&err);
    DBusConnection* conn = d.open_private(address->c_str(), &err);
    if (!conn) {
        d.error_free(&err);
        return std::nullopt;
    }
    // With this flag on, libdbus would end the whole process when the bus goes away.
    d.set_exit_on_disconnect(conn, 0);
    // Registering is what gives the connection its unique name, so it must precede
    // bus_get_unique_name and the method call.
    if (!d.bus_register(conn, &err)) {
        d.error_free(&err);
        // A private connection has to be closed before its last reference is dropped, here and in
        // finish.
        d.connection_close(conn);
        d.connection_unref(conn);
        return std::nullopt;
    }
    auto finish = [&](std::optional<std::vector<fs::path>> r) {
        d.error_free(&err);
        d.connection_close(conn);
        d.connection_unref(conn);
        return r;
    };

    // Taken from the options and not passed separately, so the path computed below rests on the
    // same token that the portal receives.
    std::string token;
    for (const auto& [key, value] : call.options)
        if (key == "handle_token")
            if (const auto* s = std::get_if<std::string>(&value.value)) token = *s;
    const char* unique = d.bus_get_unique_name(conn);
    std::string expected = portal_request_path(unique ? unique : "", token);
    // Subscribed before the call, so an answer that comes at once is not missed.
    d.bus_add_match(conn, match_rule(expected).c_str(), &err);
    // libdbus expects an error record to be clear when it is handed to another call, so whatever
    // add_match left is released and the record reset.
    d.error_free(&err);
    d.error_init(&err);

    DBusMessage* msg = d.new_method_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                         "org.freedesktop.portal.FileChooser", call.method.c_str());
    if (!msg) return finish(std::nullopt);
    DBusMessageIter args{};
    // OpenFile and SaveFile share one argument order: parent window, title, then the options as
    // a{sv}.
    d.iter_init_append(msg, &args);
    const char* parent = "";
    const char* title = call.title.c_str();
    d.iter_append_basic(&args, kTypeString, &parent);
    d.iter_append_basic(&args, kTypeString, &title);
    DBusMessageIter opts{};
    bool built = d.iter_open_container(&args, kTypeArray, "{sv}", &opts) != 0;
    for (const auto& [key, value] : call.options) {
        if (!built) break;
        DBusMessageIter entry{};
        built = d.iter_open_container(&opts, kTypeDictEntry, nullptr, &entry) != 0;
        if (!built) break;
        const char* k = key.c_str();
        d.iter_append_basic(&entry, kTypeString, &k);
        // One failure clears built, which ends the loop at its next round and leads to the message
        // being dropped unsent.
        built = append_value(d, &entry, value) && d.iter_close_container(&opts, &entry);
    }
    built = built && d.iter_close_container(&args, &opts);
    if (!built) {
        d.message_unref(msg);
        return finish(std::nullopt);
    }

    // The limit of 10,000 ms, ten seconds, covers only the portal's first reply, which names the
    // request. The user's choice comes later as a signal and has no time limit.
    DBusMessage* reply = d.send_with_reply_and_block(conn, msg, 10'000, &err);
    d.message_unref(msg);
    if (!reply) return finish(std::nullopt);  // no portal on this bus
    std::string handle = expected;
    DBusMessageIter rit{};
    if (d.iter_init(reply, &rit) && d.iter_get_arg_type(&rit) == kTypeObjectPath) {
        const char* p = nullptr;
        d.iter_get_basic(&rit, &p);
        // Usually the reply repeats the expected path, and the first subscription is enough.
        if (p && handle != p) {
            // An older portal names the request itself.
            handle = p;
            d.bus_add_match(conn, match_rule(handle).c_str(), &err);
            d.error_free(&err);
            d.error_init(&err);
        }
    }
    // p pointed into the reply, but handle holds its own copy, so the reply can go.
    d.message_unref(reply);

    // The user may take as long as they like; a lost connection ends the wait.
    while (d.read_write(conn, 100)) {
        // read_write waits up to 100 ms and only moves data, so messages are taken out here. The
        // inner loop empties the queue because one read can bring several, and a Response that
        // arrived during the blocking call above is found here too.
        while (DBusMessage* m = d.pop_message(conn)) {
            const char* path = d.get_path(m);
            // Other bus messages come through the same queue, so interface, member and path are
            // all checked. A message may have no path, hence the null test before the comparison.
            if (d.is_signal(m, "org.freedesktop.portal.Request", "Response") && path && handle == path) {
                // The answer is read out before the message is released, since its strings live
                // inside it.
                auto r = read_response(d, m);
                d.message_unref(m);
                return finish(std::move(r));
            }
            d.message_unref(m);
        }
    }
    // Reached when the connection is lost during the wait. The empty list, and not "no value",
    // keeps zenity from opening a second dialog after the portal accepted the first.
    return finish(std::vector<fs::path>{});
}

}  // namespace vandrel

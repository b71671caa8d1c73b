/*
 * Provides the registrar and connector automation objects, and inside a CAD process the methods
 * that create a check file or call an entry point of a library in the program folder. A registrar
 * keeps its own apps_ list until ForwardTo gives it a running registrar; from then on, every list
 * read and AddCadApp goes there, so a server made in a CAD process shows the shared list. The
 * connector's AddCadApp goes through GetOrStartVmServer, which registers a new registrar in the
 * calling process only when GetActiveObject reports aeNotRunning. RegisterCadSideServer installs
 * both class factories; their ids are kept in two file-level ints, where 0 means none.
 */
#include "platform/VelmorServer.h"
#include "platform/InHostExport.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

struct TCadApp {
    TAutoObjectPtr app;
    double version = 0;
    std::int32_t platform = 0;
};

// For example, "/a/b" gives "/a", "/a" gives "/" and "a" gives ".".
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The real path of an existing file, empty when there is none.
std::string RealPath(const std::string& path)
{
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool Inside(const std::string& path, const std::string& folder)
{
    // The trailing "/" keeps "/opt/app2/x" from counting as inside "/opt/app". The folder path
    // itself is not inside.
    std::string prefix = folder == "/" ? folder : folder + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// A libPath with "/" is used as given, but it must still resolve inside the program folder.
void* LoadFromProgramFolder(std::string libPath)
{
    const std::string folder = RealPath(VmServerProgramFolder());
    if (folder.empty())
        throw EAutoError(aeModuleNotFound, "The program folder does not exist");
    if (libPath.find('/') == std::string::npos)
        libPath = folder + "/" + libPath;
    // "64.so" is tried before ".so". realpath resolves links and ".." before the Inside check. A
    // library that exists outside the folder is refused at once; the next suffix is not tried.
    for (const char* suffix : {"64.so", ".so"}) {
        std::string real = RealPath(libPath + suffix);
        if (real.empty())
            continue;
        if (!Inside(real, folder))
            throw EAutoError(aeAccessDenied, "The library is not in the program folder: " + libPath + suffix);
        // RTLD_LOCAL keeps the library's symbols from serving later loads. Each call takes another
        // dlopen reference, and the handle is never closed.
        void* handle = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            throw EAutoError(aeModuleNotFound, "The library cannot be loaded: " + real + (why ? std::string(": ") + why : ""));
        }
        return handle;  // stays loaded
    }
    throw EAutoError(aeModuleNotFound, "Library not found: " + libPath);
}

// The in-host library's entry points: the only names RunVmDllFunc calls
// (any other export of a library there has another signature).
bool IsEntryPoint(const std::string& name)
{
    return name == "TransformActiveDesign" || name == "vmDumpProc";
}

// The function the library itself exports under name; none for a name the
// library only takes from another (dlsym also finds "abort" of the C
// library through it).
void* OwnExport(void* lib, const std::string& name)
{
    // dlsym on a handle also searches the library's dependencies. The function is accepted only
    // when dladdr1 reports that the address lies in the handle's own link map, and any failed
    // lookup gives null.
    void* fn = ::dlsym(lib, name.c_str());
    link_map* own = nullptr;
    link_map* holder = nullptr;
    Dl_info info {};
    if (!fn || ::dlinfo(lib, RTLD_DI_LINKMAP, &own) != 0 ||
        ::dladdr1(fn, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0 || holder != own)
        return nullptr;
    return fn;
}

class TVmApplication : public TAutoDispatch {
public:
    explicit TVmApplication(bool inCad)
    {
        Property("CadAppItemCount", [this](TAutoArgs& a) {
            RequireArgs(a, 0, 0);
            // When forwarding, the count is the registrar's; otherwise it is the local list size.
            return TVariant(registrar_ ? registrar_->Get("CadAppItemCount").AsInt()
                                       : static_cast<std::int32_t>(apps_.size()));
        });
        Property("CadAppItemType", [this](TAutoArgs& a) { return TVariant(Item(a).platform); });
        Property("CadAppItemVer", [this](TAutoArgs& a) { return TVariant(Item(a).version); });
        Property("CadAppItemIUnk", [this](TAutoArgs& a) { return TVariant(Item(a).app); });
        Method("AddCadApp", [this](TAutoArgs& a) {
            RequireArgs(a, 3, 3);
            TCadApp e{a[0].AsObject(), a[1].AsDouble(), a[2].AsInt()};
            if (registrar_ == nullptr) {
                apps_.push_back(std::move(e));
            } else {
                // The forwarded arguments are rebuilt from the converted values, not copied from
                // a.
                TAutoArgs fwd{TVariant(e.app), TVariant(e.version), TVariant(e.platform)};
                registrar_->Invoke("AddCadApp", fwd);
            }
            return TVariant();
        });
        // GetOrStartVmServer builds its object with false, so a registrar never has Test or
        // RunVmDllFunc.
        if (inCad) {
            Method("Test", [](TAutoArgs& a) {
                RequireArgs(a, 4, 4);
                // O_NOFOLLOW refuses a link as the last name part. There is no O_TRUNC, so an
                // existing file is left as it is. Arguments 0 to 2 are checked only by count.
                int fd = ::open(a[3].AsString().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
                if (fd < 0)
                    throw EAutoError(aeFailed, "Cannot create the file " + a[3].AsString());
                ::close(fd);
                return TVariant();
            });
            Method("RunVmDllFunc", [](TAutoArgs& a) {
                RequireArgs(a, 6, 6);
                const std::string func = a[4].AsString();
                // Any other name is refused before anything is loaded.
                if (!IsEntryPoint(func))
                    throw EAutoError(aeProcNotFound, "Function not found: " + func);
                void* lib = LoadFromProgramFolder(a[3].AsString());
                auto fn = reinterpret_cast<TVmDllFunc>(OwnExport(lib, func));
                if (!fn)
                    throw EAutoError(aeProcNotFound, "Function not found: " + func);
                TAutoObjectPtr app = a[0].AsObjectOrNull();
                // param is held in a local so its c_str stays valid during the call.
                const std::string param = a[5].AsString();
                return TVariant(fn(app.get(), a[1].AsDouble(), a[2].AsInt(), param.c_str()));
            });
        }
    }
    // A server made for a CAD process serves the list of the running registrar.
    void ForwardTo(TAutoObjectPtr registrar) { registrar_ = std::move(registrar); }

private:
    // When forwarding, three separate reads with the same index go to the registrar, which checks
    // the index. Locally, an index outside 0..size-1 raises aeBadIndex.
    TCadApp Item(TAutoArgs& a)
    {
        RequireArgs(a, 1, 1);
        if (registrar_) {
            TAutoArgs idx{a[0]};
            TCadApp e;
            e.platform = registrar_->Get("CadAppItemType", idx).AsInt();
            e.version = registrar_->Get("CadAppItemVer", idx).AsDouble();
            e.app = registrar_->Get("CadAppItemIUnk", idx).AsObjectOrNull();
            return e;
        }
        std::int32_t i = a[0].AsInt();
        if (i < 0 || static_cast<size_t>(i) >= apps_.size())
            throw EAutoError(aeBadIndex, "Invalid index");
        return apps_[static_cast<size_t>(i)];
    }

    std::vector<TCadApp> apps_;
    TAutoObjectPtr registrar_;
};

class TVmConApplication : public TAutoDispatch {
public:
    TVmConApplication()
    {
        Method("AddCadApp", [](TAutoArgs& a) {
            RequireArgs(a, 3, 3);
            TAutoObjectPtr server = GetOrStartVmServer();
            TAutoArgs fwd{a[0], a[1], a[2]};
            server->Invoke("AddCadApp", fwd);
            return TVariant();
        });
    }
};

// Class factory ids from RegisterClassFactory; 0 means none is registered.
int gServerFactory = 0;
int gConnectorFactory = 0;

} // namespace

TAutoObjectPtr GetOrStartVmServer()
{
    try {
        return GetActiveObject(VmServerProgId);
    } catch (const EAutoError& e) {
        // Any error other than aeNotRunning reaches the caller.
        if (e.Code() != aeNotRunning)
            throw;
    }
    auto server = std::make_shared<TVmApplication>(false);
    RegisterActiveObject(VmServerProgId, server);
    return server;
}

void RegisterCadSideServer()
{
    // Revoking first means that calling this again leaves only the new pair registered.
    RevokeCadSideServer();
    gServerFactory = RegisterClassFactory(VmServerProgId, [] {
        auto server = std::make_shared<TVmApplication>(true);
        try {
            // The registrar is looked up each time an object is created. Without one, the object
            // uses its own list, and AddCadApp adds to that list.
            server->ForwardTo(GetActiveObject(VmServerProgId));
        } catch (const EAutoError&) {
            // No registrar runs: the list is empty.
        }
        return server;
    });
    gConnectorFactory = RegisterClassFactory(VmConnectorProgId, [] { return std::make_shared<TVmConApplication>(); });
}

void RevokeCadSideServer()
{
    if (gServerFactory)
        RevokeClassFactory(gServerFactory);
    if (gConnectorFactory)
        RevokeClassFactory(gConnectorFactory);
    gServerFactory = gConnectorFactory = 0;
}

std::string VmServerProgramFolder()
{
    // The variable's folder is not resolved here; LoadFromProgramFolder resolves it with realpath.
    if (const char* own = std::getenv("DORVIK_PROGRAM_PATH"); own && *own)
        return FolderOf(own);
    Dl_info info {};
    // dladdr names the module holding this function. Its real path is used when it resolves, and
    // the reported name otherwise.
    if (::dladdr(reinterpret_cast<void*>(&VmServerProgramFolder), &info) && info.dli_fname)
        return FolderOf(RealPath(info.dli_fname).empty() ? info.dli_fname : RealPath(info.dli_fname));
    // The last fallback is the current directory.
    return ".";
}

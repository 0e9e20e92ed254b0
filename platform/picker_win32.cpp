#include "platform/picker_win32.h"

#include <objbase.h>
#include <shobjidl.h>

#include <cstdlib>

namespace platform::win {

namespace {

template <class T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
};

}  // namespace

std::string pick_path(HWND owner, bool folder) {
  // Automated runs answer without a dialog: the variable holds the path to
  // answer, empty for a cancel.
  if (const wchar_t* answer = _wgetenv(L"VYR_PICK_ANSWER")) return narrow(answer);
  HRESULT co = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::string out;
  {
    Com<IFileOpenDialog> dialog;
    if (SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p)))) {
      FILEOPENDIALOGOPTIONS opts = 0;
      dialog.p->GetOptions(&opts);
      // Only real files and folders of the file system, one at a time.
      opts |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
      opts &= ~FOS_ALLOWMULTISELECT;
      if (folder) {
        opts |= FOS_PICKFOLDERS;
        dialog.p->SetTitle(L"Choose a folder");
      } else {
        opts |= FOS_FILEMUSTEXIST;
        dialog.p->SetTitle(L"Choose a zip archive");
        COMDLG_FILTERSPEC types[] = {{L"Zip archives (*.zip)", L"*.zip"}, {L"All files (*.*)", L"*.*"}};
        dialog.p->SetFileTypes(2, types);
      }
      dialog.p->SetOptions(opts);
      Com<IShellItem> item;
      PWSTR path = nullptr;
      if (SUCCEEDED(dialog.p->Show(owner)) && SUCCEEDED(dialog.p->GetResult(&item.p)) &&
          SUCCEEDED(item.p->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path)
        out = narrow(path);
      if (path) ::CoTaskMemFree(path);
    }
  }
  if (SUCCEEDED(co)) ::CoUninitialize();
  return out;
}

}  // namespace platform::win

// The credential store on Windows: generic credentials of the current user
// in Credential Manager.
#include "platform/credentials.h"

#include "platform/util_win32.h"

#include <wincred.h>

namespace platform {

namespace {

// The name Credential Manager lists; one per account name.
std::wstring target(const std::string& account) { return win::widen("VYR Library/" + account); }

SecretResult failure(DWORD err) {
  return err == ERROR_NOT_FOUND ? SecretResult::missing : SecretResult::unavailable;
}

}  // namespace

SecretResult secret_read(const std::string& account, std::string& out) {
  PCREDENTIALW cred = nullptr;
  if (!::CredReadW(target(account).c_str(), CRED_TYPE_GENERIC, 0, &cred)) return failure(::GetLastError());
  out.assign(reinterpret_cast<const char*>(cred->CredentialBlob), cred->CredentialBlobSize);
  ::CredFree(cred);
  return SecretResult::ok;
}

SecretResult secret_write(const std::string& account, const std::string& label, const std::string& secret) {
  if (secret.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) return SecretResult::unavailable;
  std::wstring name = target(account), user = win::widen(account), comment = win::widen(label);
  CREDENTIALW cred{};
  cred.Type = CRED_TYPE_GENERIC;
  cred.TargetName = name.data();
  cred.Comment = comment.data();
  cred.UserName = user.data();
  // Kept for this user on this machine only, never roamed with the profile.
  cred.Persist = CRED_PERSIST_LOCAL_MACHINE;
  cred.CredentialBlobSize = static_cast<DWORD>(secret.size());
  cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
  if (!::CredWriteW(&cred, 0)) return SecretResult::unavailable;
  return SecretResult::ok;
}

SecretResult secret_erase(const std::string& account) {
  if (!::CredDeleteW(target(account).c_str(), CRED_TYPE_GENERIC, 0)) return failure(::GetLastError());
  return SecretResult::ok;
}

}  // namespace platform

// Answers of the system that other parts rely on: the credential store, the
// boot time, the program's own place.
#include <windows.h>

#include <ctime>

#include "platform/credentials.h"
#include "platform/focus.h"
#include "platform/platform.h"
#include "tests/platform_win/support.h"

namespace vyr::test::win {
namespace {

TEST(Credentials, RoundTripReplaceAndErase) {
  // The process id keeps runs side by side from sharing an account, and the accented letter takes
  // a name outside ASCII through the store.
  const std::string account = "test account \u00e9 " + std::to_string(::GetCurrentProcessId());
  std::string got;
  // Erasing an account that was never stored answers "missing", which also shows that the test
  // starts without leftovers.
  ASSERT_EQ(platform::secret_erase(account), platform::SecretResult::missing);
  ASSERT_EQ(platform::secret_read(account, got), platform::SecretResult::missing);

  ASSERT_EQ(platform::secret_write(account, "VYR Library test", "first secret"), platform::SecretResult::ok);
  ASSERT_EQ(platform::secret_read(account, got), platform::SecretResult::ok);
  EXPECT_EQ(got, "first secret");
  // A second write replaces the first; the value's bytes come back exactly.
  const std::string second = "s\u00e9cond \x01 secret";
  // The new value holds a two-byte letter and a control character, so a store that converted or
  // cut the text would show up in the comparison.
  ASSERT_EQ(platform::secret_write(account, "VYR Library test", second), platform::SecretResult::ok);
  ASSERT_EQ(platform::secret_read(account, got), platform::SecretResult::ok);
  EXPECT_EQ(got, second);
  // Accounts do not see each other's secrets.
  EXPECT_EQ(platform::secret_read(account + " other", got), platform::SecretResult::missing);

  EXPECT_EQ(platform::secret_erase(account), platform::SecretResult::ok);
  // An erased account reads as missing, not as an empty secret.
  EXPECT_EQ(platform::secret_read(account, got), platform::SecretResult::missing);
}

TEST(SystemClock, BootTimeIsInThePastAndSteady) {
  std::int64_t boot = platform::boot_time();
  std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_GT(boot, 1000000000);  // after 2001
  EXPECT_LE(boot, now);
  ::Sleep(1100);
  // The second answer comes at least 1.1 s after the first. A difference of up to 2 s is accepted,
  // so rounding to whole seconds does not fail the test.
  EXPECT_NEAR(static_cast<double>(platform::boot_time()), static_cast<double>(boot), 2);
}

TEST(ProgramPlace, ExecutableAndFolders) {
  auto exe = platform::executable_path();
  EXPECT_TRUE(fs::is_regular_file(exe));
  EXPECT_EQ(platform::executable_dir(), exe.parent_path());
  EXPECT_TRUE(fs::is_directory(platform::temp_dir()));
  EXPECT_EQ(platform::current_pid(), static_cast<int>(::GetCurrentProcessId()));
  // A process counts as descending from itself, while the pair of 0 and this process is refused.
  EXPECT_TRUE(platform::process_descends_from(platform::current_pid(), platform::current_pid()));
  EXPECT_FALSE(platform::process_descends_from(0, platform::current_pid()));
}

}  // namespace
}  // namespace vyr::test::win

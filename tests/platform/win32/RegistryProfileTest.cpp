// The registry settings store, on the real registry (Wine's when cross-built). Each test keeps
// its values under an application key of its own and removes it at the end.
#include "platform/win32/RegistryProfile.h"
#include "platform/win32/WideText.h"
#include "session/Settings.h"

#include <gtest/gtest.h>

#include "platform/win32/WinApi.h"

#include <string>

namespace {

class RegistryProfileTest : public ::testing::Test {
protected:
    RegistryProfileTest()
        : m_application("tembrisw32-test-" + std::to_string(::GetCurrentProcessId())),
          m_profile("Quorvin", m_application) {}
    void SetUp() override { DeleteAll(); }
    void TearDown() override { DeleteAll(); }

    void DeleteAll() {
        const std::wstring path = win32::Widen(m_profile.KeyPath());
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
    }
    // Whether the key below the application key exists.
    bool KeyExists(const std::string& below) const {
        HKEY key = nullptr;
        const std::wstring path = win32::Widen(m_profile.KeyPath() + "\\" + below);
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        ::RegCloseKey(key);
        return true;
    }
    // The registry type of a stored value, 0 when it is missing.
    DWORD TypeOf(const std::string& section, const std::string& entry) const {
        DWORD type = 0;
        const std::wstring path = win32::Widen(m_profile.KeyPath() + "\\" + section);
        if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), win32::Widen(entry).c_str(),
                           RRF_RT_ANY, &type, nullptr, nullptr) != ERROR_SUCCESS)
            return 0;
        return type;
    }
    // Stores raw bytes of any type, as another program might have left them.
    void PutRaw(const std::string& section, const std::string& entry, DWORD type,
                const void* data, DWORD size) {
        const std::wstring path = win32::Widen(m_profile.KeyPath() + "\\" + section);
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, path.c_str(), win32::Widen(entry).c_str(),
                                    type, data, size),
                  ERROR_SUCCESS);
    }

    std::string m_application;
    CRegistryProfile m_profile;
};

TEST(RegistryProfile, KeepsItsValuesUnderTheProgramsKey) {
    EXPECT_EQ(CRegistryProfile().KeyPath(), "Software\\Quorvin\\tembrisw32");
}

TEST_F(RegistryProfileTest, IntegersAreDwordsAndStringsAreText) {
    EXPECT_EQ(m_profile.GetProfileInt("Settings", "Baud", 2), 2);
    EXPECT_EQ(m_profile.GetProfileString("Settings", "Default Directory", "none"), "none");
    EXPECT_FALSE(m_profile.Has("Settings", "Baud"));

    ASSERT_TRUE(m_profile.WriteProfileInt("Settings", "Baud", 3));
    ASSERT_TRUE(m_profile.WriteProfileInt("Settings\\Font", "Height", -16));
    // A Japanese directory name: UTF-8 in the program, UTF-16 text in the registry.
    const std::string dir = "C:\\\xe6\x97\xa5\xe6\x9c\xac\\\xef\xbd\xb1 \xef\xbd\x9e";
    ASSERT_TRUE(m_profile.WriteProfileString("Settings", "Default Directory", dir));
    ASSERT_TRUE(m_profile.WriteProfileString("Settings\\Font", "FaceName", ""));

    CRegistryProfile again("Quorvin", m_application);
    EXPECT_EQ(again.GetProfileInt("Settings", "Baud", 2), 3);
    EXPECT_EQ(again.GetProfileInt("Settings\\Font", "Height", 0), -16);
    EXPECT_EQ(again.GetProfileString("Settings", "Default Directory", ""), dir);
    EXPECT_EQ(again.GetProfileString("Settings\\Font", "FaceName", "x"), "");
    EXPECT_TRUE(again.Has("Settings", "Baud"));
    EXPECT_EQ(TypeOf("Settings", "Baud"), static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(TypeOf("Settings\\Font", "Height"), static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(TypeOf("Settings", "Default Directory"), static_cast<DWORD>(REG_SZ));

    // The font section is a subkey of the section "Settings", not a key of its own name.
    EXPECT_TRUE(KeyExists("Settings\\Font"));
    wchar_t raw[MAX_PATH] = {};
    DWORD size = sizeof raw;
    const std::wstring settings = win32::Widen(m_profile.KeyPath() + "\\Settings");
    ASSERT_EQ(::RegGetValueW(HKEY_CURRENT_USER, settings.c_str(), L"Default Directory",
                             RRF_RT_REG_SZ, nullptr, raw, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(raw), L"C:\\\u65e5\u672c\\\uff71 \uff5e");
}

TEST_F(RegistryProfileTest, AnIntegerIsTheStoredWordWhateverItsType) {
    const DWORD minusOne = 0xFFFFFFFFu;
    PutRaw("Settings", "Word", REG_DWORD, &minusOne, sizeof minusOne);
    const BYTE four[4] = {0x05, 0x00, 0x00, 0x00};
    PutRaw("Settings", "Binary", REG_BINARY, four, sizeof four);
    const BYTE eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    PutRaw("Settings", "Long", REG_QWORD, eight, sizeof eight);
    const wchar_t text[] = L"12";
    PutRaw("Settings", "Text", REG_SZ, text, sizeof text);  // 6 bytes: no 32-bit word

    EXPECT_EQ(m_profile.GetProfileInt("Settings", "Word", 0), -1);
    EXPECT_EQ(m_profile.GetProfileInt("Settings", "Binary", 0), 5);
    EXPECT_EQ(m_profile.GetProfileInt("Settings", "Long", 7), 7);
    EXPECT_EQ(m_profile.GetProfileInt("Settings", "Text", 7), 7);
    // A number is no text.
    EXPECT_EQ(m_profile.GetProfileString("Settings", "Word", "def"), "def");
}

// What another program may leave in the key: the program uses the setting's default for a value
// of another type or out of range, and says which, as it does for the settings file.
TEST_F(RegistryProfileTest, ValuesTheProgramCannotUseGiveWayToTheirDefaults) {
    const wchar_t fast[] = L"fast";
    PutRaw("Settings", "Baud", REG_SZ, fast, sizeof fast);
    const BYTE eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    PutRaw("Settings", "DORIX Mode", REG_QWORD, eight, sizeof eight);
    const DWORD nine = 9, one = 1;
    PutRaw("Settings", "Upper Case", REG_DWORD, &nine, sizeof nine);
    PutRaw("Settings", "Auto Exit", REG_DWORD, &one, sizeof one);
    struct Case {
        const profile::IntSetting& setting;
        int used;
        std::string problem;
    } cases[] = {
        {profile::kBaudSetting, 2, "Settings: Baud is \"fast\", which is no whole number; 2 is used."},
        {profile::kDriveModeSetting, 0, "Settings: DORIX Mode is \"\", which is no whole number; 0 is used."},
        {profile::kUpperCaseSetting, 1, "Settings: Upper Case is 9, outside 0 to 1; 1 is used."},
        {profile::kAutoExitSetting, 1, ""},
        {profile::kAutoConnectSetting, 0, ""},
    };
    for (const Case& c : cases) {
        std::string problem = "not asked";
        EXPECT_EQ(profile::ReadIntSetting(&m_profile, c.setting, &problem), c.used) << c.setting.entry;
        EXPECT_EQ(problem, c.problem);
    }
    EXPECT_EQ(TypeOf("Settings", "Baud"), static_cast<DWORD>(REG_SZ));  // left as it was
}

TEST_F(RegistryProfileTest, EvenAReadLeavesTheKeyPathInPlace) {
    EXPECT_FALSE(KeyExists("Settings\\Window"));
    EXPECT_EQ(m_profile.GetProfileInt("Settings\\Window", "Show", 1), 1);
    EXPECT_TRUE(KeyExists("Settings\\Window"));
}

TEST_F(RegistryProfileTest, DeletingASectionLeavesTheOthers) {
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(m_profile.WriteProfileString("Recent File List", "File" + std::to_string(i),
                                                 "C:\\dir" + std::to_string(i)));
    ASSERT_TRUE(m_profile.WriteProfileInt("Settings", "Port", 1));
    m_profile.DeleteSection("Recent File List");
    EXPECT_FALSE(KeyExists("Recent File List"));
    EXPECT_FALSE(m_profile.Has("Recent File List", "File1"));
    EXPECT_EQ(m_profile.GetProfileString("Recent File List", "File2", ""), "");
    EXPECT_EQ(m_profile.GetProfileInt("Settings", "Port", 0), 1);
    // Written anew, as at the end of every run.
    ASSERT_TRUE(m_profile.WriteProfileString("Recent File List", "File1", "C:\\new"));
    EXPECT_EQ(m_profile.GetProfileString("Recent File List", "File1", ""), "C:\\new");
}

}  // namespace

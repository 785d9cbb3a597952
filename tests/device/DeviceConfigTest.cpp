/*
 * Checks how the device's configuration block is filled and written back: from the XML settings
 * text, by direct setters, and by jobs on the device thread. Some parameters are coupled, speed
 * and its two flags above all, so setting one may change others. Changes reach listeners as
 * Config(id,value) calls, which are queued and seen only after a drain.
 */
#include "DeviceTestSupport.h"

#include <algorithm>
#include <cstring>

namespace {

// The configuration block is the device's; each test puts the defaults back.
class DeviceConfig : public DeviceTest
{
protected:
    void TearDown() override
    {
        device->LockJobs();
        // A text without these elements would give TargetIF 1 and UseMaxSpeed 0, whereas the
        // default block has 0 and 1, so both are spelled out.
        device->Configure(
            "<TarvoSettings><HostInterface><HostName>localhost</HostName></HostInterface>"
            "<TargetInterface><TargetIF>0</TargetIF><UseMaxSpeed>1</UseMaxSpeed></TargetInterface>"
            "</TarvoSettings>");
        device->SetConfigParam(DCP_DEVICE_INDEX, -1);
        device->UnlockJobs();
        // Comes last, when the jobs have been released again.
        DeviceTest::TearDown();
    }

    // Runs Configure the way the device thread does, with the jobs held off.
    std::vector<std::string> Configure(const char* text)
    {
        // Created before Configure runs, so that it catches every change the text causes.
        CRecordingListener listener;
        device->LockJobs();
        device->Configure(text);
        device->UnlockJobs();
        Drain();
        return listener.calls;
    }

    int Param(DEV_CONFIG_PARAMS id) { return device->GetConfigParam(id); }
};

TEST_F(DeviceConfig, DefaultBlock)
{
    const DEVICE_CONFIG& d = GetDefaultDeviceConfig();
    // The position is the parameter id seen in the Config(id,value) calls: place 1 is the core
    // index, 6 the speed and 7 the maximum speed flag.
    const I32 expected[DCP_NUM_VALUES] = {-1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 6, -1};
    EXPECT_EQ(memcmp(d.params, expected, sizeof(expected)), 0);
    EXPECT_STREQ(d.hostName, "localhost");
    EXPECT_STREQ(d.deviceName, "");
}

struct SettingsCase
{
    const char* text;
    // Expected values, in the same order as the checks in the loop.
    int hostIF, targetIF, serial, core, endian, speed, useMax, useAdaptive, deviceIndex;
};

TEST_F(DeviceConfig, SettingsTextGivesTheParameters)
{
    // Numbers may be decimal or hex: 0x1C is serial number 28. A speed of "auto" is no number and
    // gives 0, and the adaptive flag replaces 4000 kHz by 65535. The last row has no UseAdaptive
    // element and still expects 0 although the row before it set 1, so missing elements return to
    // their defaults.
    const SettingsCase cases[] = {
        {"<TarvoSettings/>", 1, 1, 0, 0, 0, 0, 0, 0, -1},
        {"<TarvoSettings", 1, 1, 0, 0, 0, 0, 0, 0, -1}, // unreadable: every default
        {"<TarvoSettings><TargetInterface><Speed>4000</Speed><UseAdaptive>0x1</UseAdaptive>"
         "</TargetInterface></TarvoSettings>",
         1, 1, 0, 0, 0, 65535, 0, 1, -1},
        {"<TarvoSettings><HostInterface><ConnectMode>0x2</ConnectMode><USBSerialNo>0x1C</USBSerialNo>"
         "</HostInterface><TargetDevice><CoreIndex>0x1</CoreIndex><Endian>0x1</Endian></TargetDevice>"
         "<TargetInterface><TargetIF>0x0</TargetIF><Speed>auto</Speed><UseMaxSpeed>0x1</UseMaxSpeed>"
         "</TargetInterface></TarvoSettings>",
         2, 0, 28, 1, 1, 0, 1, 0, -1},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.text);
        Configure(c.text);
        EXPECT_EQ(Param(DCP_HOST_IF), c.hostIF);
        EXPECT_EQ(Param(DCP_TARGET_IF), c.targetIF);
        EXPECT_EQ(Param(DCP_USB_SERIAL_NO), c.serial);
        EXPECT_EQ(Param(DCP_CORE_INDEX), c.core);
        EXPECT_EQ(Param(DCP_ENDIAN), c.endian);
        EXPECT_EQ(Param(DCP_SPEED), c.speed);
        EXPECT_EQ(Param(DCP_USE_MAX_SPEED), c.useMax);
        EXPECT_EQ(Param(DCP_USE_ADAPTIVE_SPEED), c.useAdaptive);
        EXPECT_EQ(Param(DCP_DEVICE_INDEX), c.deviceIndex);
    }
}

TEST_F(DeviceConfig, SpeedBeyondTheFieldIsAutomaticWithAWarning)
{
    struct Case
    {
        const char* kHz;
        int speed;
        bool warned;
    };
    // The text is in kHz and the field in Hz as a signed 32-bit number with a maximum of
    // 2147483647. 2147483 * 1000 still fits, 2147484 * 1000 does not.
    const Case cases[] = {
        {"2147483", 2147483000, false},                       // the largest that fits
        {"2147484", 0, true},           {"5000000", 0, true}, // 32-bit arithmetic made this 705032704 Hz
        {"4294968", 0, true},                                 // and this 704 Hz
        {"0x10000000000", 0, false},                          // beyond 32 bits: no number, the default
    };
    App::SetDebugMode(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kHz);
        const std::string text = std::string("<TarvoSettings><Speed>") + c.kHz + "</Speed></TarvoSettings>";
        CRecordingListener listener;
        device->LockJobs();
        device->Configure(text.c_str());
        device->UnlockJobs();
        Drain();
        EXPECT_EQ(Param(DCP_SPEED), c.speed);
        EXPECT_EQ(Param(DCP_USE_ADAPTIVE_SPEED), 0);
        EXPECT_EQ(Param(DCP_USE_MAX_SPEED), 0); // the missing UseMaxSpeed element comes last
        // The event is required even when the value stays the same: the later rows go from 0 to 0
        // and must still report the speed.
        const std::string speedEvent = "Config(6," + std::to_string(c.speed) + ")";
        EXPECT_NE(std::find(listener.calls.begin(), listener.calls.end(), speedEvent), listener.calls.end());
        const bool warned =
            std::find(listener.logTexts.begin(), listener.logTexts.end(),
                      std::string("Configure: speed ") + c.kHz +
                          " kHz is out of range, using automatic speed") != listener.logTexts.end();
        EXPECT_EQ(warned, c.warned);
    }
}

TEST_F(DeviceConfig, AdaptiveSpeedRaisesTheChangesInOrder)
{
    const std::vector<std::string> calls =
        Configure("<TarvoSettings><TargetInterface><Speed>4000</Speed><UseAdaptive>0x1</UseAdaptive>"
                  "</TargetInterface></TarvoSettings>");
    // The order is part of the contract. The speed is first reported as 4000 * 1000 Hz; the
    // adaptive flag after it turns the stored speed into 65535 without a second speed event.
    const std::vector<std::string> expected = {
        "Config(4,1)",       "Config(5,1)", "Config(2,0)",  "Config(3,0)",  "Config(0,-1)",
        "Config(1,0)",       "Config(9,0)", "Config(10,0)", "Config(11,0)", "Config(12,0)",
        "Config(6,4000000)", "Config(8,1)", "Config(7,0)",  "Config(0,-1)", "Config(17,0)"};
    EXPECT_EQ(calls, expected);
    // Written in kHz; the adaptive flag brings the speed back.
    EXPECT_NE(device->GetSettingsText().indexOf("<Speed>65</Speed>"), -1);
}

TEST_F(DeviceConfig, SpeedParameterSetsItsFlags)
{
    device->LockJobs();
    // The coupling works both ways: speed 0 means maximum and 65535 means adaptive, with the other
    // flag cleared each time, and setting the maximum flag turns the speed back to 0.
    EXPECT_EQ(device->SetConfigParam(DCP_SPEED, 0), 0);
    EXPECT_EQ(Param(DCP_USE_MAX_SPEED), 1);
    EXPECT_EQ(Param(DCP_USE_ADAPTIVE_SPEED), 0);
    EXPECT_EQ(device->SetConfigParam(DCP_SPEED, 65535), 0);
    EXPECT_EQ(Param(DCP_USE_MAX_SPEED), 0);
    EXPECT_EQ(Param(DCP_USE_ADAPTIVE_SPEED), 1);
    EXPECT_EQ(device->SetConfigParam(DCP_USE_MAX_SPEED, 1), 0);
    EXPECT_EQ(Param(DCP_SPEED), 0);
    // Refused with -1: an id past the last numeric parameter, a null text, and a text for a
    // numeric parameter.
    EXPECT_EQ(device->SetConfigParam(DCP_NUM_VALUES, 1), -1);
    EXPECT_EQ(device->SetConfigParam(DCP_DEVICE_NAME, nullptr), -1);
    EXPECT_EQ(device->SetConfigParam(DCP_SPEED, "x"), -1);
    device->UnlockJobs();
}

TEST_F(DeviceConfig, NamesRoundTripThroughTheSettingsText)
{
    struct Case
    {
        const char* device;
        const char* host;
        const char* deviceInText; // how DeviceName is written
    };
    // A device name with a blank is written in quotes, and markup characters and apostrophes are
    // escaped. Reading has to undo both.
    const Case cases[] = {
        {"My Device", "localhost", "<DeviceName>\"My Device\"</DeviceName>"},
        {"A<B>&C", "probe-1", "<DeviceName>A&lt;B&gt;&amp;C</DeviceName>"},
        {"Chip 'Q'", "h\"o<s&t'", "<DeviceName>\"Chip &apos;Q&apos;\"</DeviceName>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        device->LockJobs();
        device->SetConfigParam(DCP_DEVICE_NAME, c.device);
        device->SetConfigParam(DCP_HOST_NAME, c.host);
        const QByteArray text = device->GetSettingsText();
        // Overwrites both names after the text was taken, so the values found later can only come
        // from the text.
        device->SetConfigParam(DCP_DEVICE_NAME, "");
        device->SetConfigParam(DCP_HOST_NAME, "other");
        device->UnlockJobs();
        EXPECT_NE(text.indexOf(c.deviceInText), -1) << text.constData();
        Configure(text.constData());
        const DEVICE_CONFIG config = device->GetConfig();
        EXPECT_STREQ(config.deviceName, c.device);
        EXPECT_STREQ(config.hostName, c.host);
    }
}

TEST_F(DeviceConfig, FullLengthNameKeepsAll256Characters)
{
    const std::string host(256, 'h');
    const std::string longer(300, 'n');
    device->LockJobs();
    device->SetConfigParam(DCP_HOST_NAME, host.c_str());
    device->SetConfigParam(DCP_DEVICE_NAME, longer.c_str());
    device->UnlockJobs();
    // A name of 256 characters is kept whole and one of 300 is cut to 256. Both must still be
    // terminated, since the strings here are built up to the terminator.
    const DEVICE_CONFIG config = device->GetConfig();
    EXPECT_EQ(std::string(config.hostName), host);
    EXPECT_EQ(std::string(config.deviceName), std::string(256, 'n'));
}

TEST_F(DeviceConfig, NegativeSerialNumberIsWrittenEmptyAndReadBackAsZero)
{
    device->LockJobs();
    // A negative number has no written form, so the element is left empty. Read back, an empty
    // element is no number and gives the default 0.
    device->SetConfigParam(DCP_USB_SERIAL_NO, -5);
    const QByteArray text = device->GetSettingsText();
    device->UnlockJobs();
    EXPECT_NE(text.indexOf("<USBSerialNo/>"), -1) << text.constData();
    EXPECT_NE(text.indexOf("<ConnectMode>0x1</ConnectMode>"), -1);
    Configure(text.constData());
    EXPECT_EQ(Param(DCP_USB_SERIAL_NO), 0);
}

TEST_F(DeviceConfig, KnownDeviceNameSelectsItsDatabaseEntry)
{
    Configure(
        "<TarvoSettings><TargetDevice><DeviceName>stm32f103c8</DeviceName></TargetDevice></TarvoSettings>");
    // The name alone selects the entry: index, spelling, family and register indexes all follow
    // from it.
    EXPECT_GT(Param(DCP_DEVICE_INDEX), 0);
    EXPECT_STREQ(device->GetConfig().deviceName, "STM32F103C8");
    EXPECT_EQ(device->GetDeviceFamily(), int(DF_CORTEX_M3));
    EXPECT_EQ(device->GetPCProbeIndex(), 15u);
}

TEST_F(DeviceConfig, ParameterJobRunsOnTheDeviceThread)
{
    CRecordingListener listener;
    EXPECT_EQ(device->ScheduleSetConfigParam(DCP_CORE_INDEX, 3), 0);
    // Scheduling succeeds since the id is checked only when the job runs. The refusal shows as a
    // missing Config call below. A null text, in contrast, is refused at once.
    EXPECT_EQ(device->ScheduleSetConfigParam(DCP_NUM_VALUES, 3), 0); // refused by the job
    EXPECT_EQ(device->ScheduleSetConfigParamStr(DCP_SCRIPT_FILE, nullptr), -1);
    // The order matters: the jobs must be finished before the drain, or their queued calls could
    // be missed.
    WaitIdle();
    Drain();
    EXPECT_EQ(Param(DCP_CORE_INDEX), 3);
    EXPECT_EQ(listener.calls, std::vector<std::string>{"Config(1,3)"});
}

// A text parameter takes the empty text (the probe script of a project that has none); a number
// scheduled for a text parameter is refused.
TEST_F(DeviceConfig, TextParameterJobTakesTheEmptyText)
{
    EXPECT_EQ(device->ScheduleSetConfigParamStr(DCP_SCRIPT_FILE, "probe.tarvo"), 0);
    WaitIdle();
    EXPECT_STREQ(device->GetConfig().scriptFile, "probe.tarvo");
    // Accepted for scheduling, but the job must leave the text as it was.
    EXPECT_EQ(device->ScheduleSetConfigParam(DCP_SCRIPT_FILE, 0), 0);
    WaitIdle();
    EXPECT_STREQ(device->GetConfig().scriptFile, "probe.tarvo");
    // Empty differs from null here: it is a valid value and clears the script file.
    EXPECT_EQ(device->ScheduleSetConfigParamStr(DCP_SCRIPT_FILE, ""), 0);
    WaitIdle();
    EXPECT_STREQ(device->GetConfig().scriptFile, "");
}

} // namespace

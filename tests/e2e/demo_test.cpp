// The demo script: it writes its sample files and starts kvfix on them, and a second run
// starts again from the same bytes, whatever the first run's rebuild changed.
#include <gtest/gtest.h>

#include "support/data_file_reader.h"
#include "terminal_run.h"

TEST_F(TerminalRunTest, DemoStartsKvfixOnFreshSampleFiles) {
    TempDir second;  // the demo's second directory
    const std::vector<std::string> demo = {std::string(KVFIX_SOURCE_DIR) + "/tools/demo.sh",
                                           KVFIX_BINARY_DIR, data.path().string(),
                                           second.path().string()};
    Start(demo, "", "/bin/sh");
    ASSERT_TRUE(WaitForSelection());
    EXPECT_EQ(tmux->screen().Text(10, 5, 29), "CUSTOMER.BLF   ORDERS.BLF    ");
    std::vector<uint8_t> orders = ReadFileBytes(DataFile("ORDERS.BLF"));
    std::vector<uint8_t> customer = ReadFileBytes(DataFile("CUSTOMER.BLF"));
    ASSERT_FALSE(orders.empty());
    ASSERT_FALSE(customer.empty());

    // Rebuild CUSTOMER.BLF, which changes it and adds its index files.
    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    ASSERT_TRUE(tmux->WaitForText("Done. Press any key to leave."));
    ASSERT_TRUE(tmux->SendKeys({"Enter"}));
    int status = -1;
    ASSERT_TRUE(WaitForEnd(status));
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(tmux->Capture().Contains("demo: the data files are in"))
        << tmux->screen().AllText();
    ASSERT_NE(ReadFileBytes(DataFile("CUSTOMER.BLF")), customer);

    Start(demo, "", "/bin/sh");
    ASSERT_TRUE(WaitForSelection());
    EXPECT_EQ(ReadFileBytes(DataFile("ORDERS.BLF")), orders);
    EXPECT_EQ(ReadFileBytes(DataFile("CUSTOMER.BLF")), customer);
    EXPECT_FALSE(std::filesystem::exists(DataFile("CUSTOMER.K1")));
}

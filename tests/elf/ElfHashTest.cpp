#include "elf/ELF_Internal.h"

#include <gtest/gtest.h>

TEST(ElfHash, TableSize)
{
    EXPECT_EQ(_HashTableSize(99), 97u);
}

#pragma once

#include "app/Types.h"

#include <iterator>
#include <span>

// One row of the selection dialog's core family table: a family code of the script's device
// family constants and the probe core codes it groups.
struct DEVICE_FAMILY_CORES
{
    int family;
    std::span<const U32> cores;
};

// The tables the target device selection dialog filters the database with.
namespace DeviceFamilies {

inline constexpr U32 kCortexM1[] = {0x010000FF};
inline constexpr U32 kCortexM3[] = {0x030000FF, 0x03000010, 0x03000011, 0x03000020};
inline constexpr U32 kCortexM0[] = {0x060000FF};
inline constexpr U32 kArm7[] = {0x07FFFFFF, 0x070000FF, 0x0700003F, 0x0700004F,
                                0x070001FF, 0x0700013F, 0x0700014F};
inline constexpr U32 kCortexA8[] = {0x080000FF, 0x080800FF, 0x080900FF, 0x080A00FF, 0x080B00FF, 0x080C00FF};
inline constexpr U32 kArm9[] = {0x09FFFFFF, 0x090001FF, 0x092000FF, 0x092200FF,
                                0x092601FF, 0x094601FF, 0x096601FF, 0x096801FF};
inline constexpr U32 kArm11[] = {0x0BFFFFFF, 0x0B36FFFF, 0x0B3602FF, 0x0B3603FF, 0x0B3606FF, 0x0B3607FF,
                                 0x0B56FFFF, 0x0B76FFFF, 0x0B7602FF, 0x0B7603FF, 0x0B7606FF, 0x0B7607FF};
inline constexpr U32 kCortexR4[] = {0x0C0000FF, 0x0C0100FF};
// The 0x0D cores form a family of their own here (13), apart from the Cortex-R4 of the device's
// own mapping; none of them is offered.
inline constexpr U32 kFamily13[] = {0x0DFFFFFF, 0x0D00FFFF, 0x0D01FFFF, 0x0D02FFFF, 0x0D03FFFF,
                                    0x0D04FFFF, 0x0D05FFFF, 0x0D10FFFF, 0x0D20FFFF};
inline constexpr U32 kCortexM4[] = {0x0E0000FF, 0x0E0100FF};
inline constexpr U32 kCortexA5[] = {0x0F0000FF};

// Families 2, 4, 5, 10, 16 and 17 list no core.
inline constexpr DEVICE_FAMILY_CORES kFamilyCores[] = {
    {1, kCortexM1}, {3, kCortexM3},  {6, kCortexM0},  {7, kArm7},      {8, kCortexA8},  {9, kArm9},
    {11, kArm11},   {12, kCortexR4}, {13, kFamily13}, {14, kCortexM4}, {15, kCortexA5},
};
// Families are searched from 1 up to this code.
inline constexpr int kLastFamily = 17;

// The families and the cores the dialog offers, in this order.
inline constexpr int kAcceptedFamilies[] = {6, 1, 3, 14, 7, 9, 10, 11, 15, 8, 12};
inline constexpr U32 kAcceptedCores[] = {
    0x060000FF, 0x010000FF, 0x030000FF, 0x03000010, 0x03000011, 0x03000020, 0x0E0000FF, 0x0E0100FF,
    0x0C0000FF, 0x0C0100FF, 0x0F0000FF, 0x080000FF, 0x080800FF, 0x080900FF, 0x080A00FF, 0x080B00FF,
    0x080C00FF, 0x07FFFFFF, 0x070000FF, 0x0700003F, 0x0700004F, 0x070001FF, 0x0700013F, 0x0700014F,
    0x09FFFFFF, 0x090001FF, 0x092000FF, 0x092200FF, 0x092601FF, 0x094601FF, 0x096601FF, 0x096801FF,
    0x0BFFFFFF, 0x0B36FFFF, 0x0B3602FF, 0x0B3603FF, 0x0B3606FF, 0x0B3607FF, 0x0B56FFFF, 0x0B76FFFF,
    0x0B7602FF, 0x0B7603FF, 0x0B7606FF, 0x0B7607FF};
static_assert(std::size(kAcceptedCores) == 44);

} // namespace DeviceFamilies

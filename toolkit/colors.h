#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>

/// A colour in the 32-bit encoding of the program: red in the low byte, then green and blue;
/// a high byte of 0x80 marks a system colour whose index is in the low byte.
using TColor = std::uint32_t;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clWindow = 0x80000005;
inline constexpr TColor clWindowText = 0x80000008;
/// "Whatever the platform's default is": the value of every colour nobody has set yet.
inline constexpr TColor clDefault = 0x20000000;

/// The colour to paint for `color`. System colours and clDefault resolve against `palette`, in
/// which `defaultRole` is what clDefault stands for.
QColor ColorToQColor(TColor color, const QPalette &palette, QPalette::ColorRole defaultRole);

// Property texts are ANSI (code page 1252); Qt shows UTF-16. These are the only two crossings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vcl {

QString QStringFromAnsi(std::string_view text);
// What code page 1252 cannot hold becomes '?'.
std::string AnsiFromQString(const QString& text);

}  // namespace vcl

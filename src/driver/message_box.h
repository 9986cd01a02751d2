#pragma once

#include "driver_texts.h"

// Message boxes without an owner window, captioned with the product name. Each waits until the
// player dismisses it. The text is the message's Japanese on a Japanese user interface and its
// English on any other; it is Shift_JIS and is shown as Unicode, so that it reads right whatever
// the system's ANSI code page; only a system that cannot convert from code page 932 gets the bytes
// in the ANSI box.
void ShowInfo(const Message& message);
void ShowWarning(const Message& message);
// Yes and No, with No as the default button so that a stray Enter declines. True for Yes only.
bool AskYesNo(const Message& message);

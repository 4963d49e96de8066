// The one header through which the component and its hosts reach the automation platform:
// the real headers on Windows, our own layer everywhere else.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <oledb.h>
#include <comdef.h>
// The helpers of the layer are linked statically into each module on Windows.
#define TQPLATFORM_API
#else
#include "posix/wintypes.h"
#include "posix/objbase.h"
#include "posix/oleauto.h"
#include "posix/typeinfo.h"
#include "posix/oledb.h"
#include "posix/winbase.h"
#include "posix/winreg.h"
#include "posix/comdef.h"
#endif

#include "interface_traits.h"

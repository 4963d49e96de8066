// Automation dates: conversion to and from calendar time, and their en-US text form.
#include "tqplatform/automation.h"

#include <cmath>
#include <optional>
#include <string>

namespace {

// Days between 1 January 1970 and a date of the proleptic Gregorian calendar, which is the
// calendar automation dates count in, before 1582 too.
long DaysFromCivil(long year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    long era = (year >= 0 ? year : year - 399) / 400;
    auto year_of_era = static_cast<unsigned>(year - era * 400);
    unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<long>(day_of_era) - 719468;
}

struct Civil {
    long year;
    unsigned month;
    unsigned day;
};

Civil CivilFromDays(long days) {
    days += 719468;
    long era = (days >= 0 ? days : days - 146096) / 146097;
    auto day_of_era = static_cast<unsigned>(days - era * 146097);
    unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    unsigned shifted_month = (5 * day_of_year + 2) / 153;
    unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    long year = static_cast<long>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

const long kEpochDays = DaysFromCivil(1899, 12, 30);
constexpr long kSecondsPerDay = 86400;

bool IsLeapYear(long year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(long year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// A date broken down to the second; day 0 is 30 December 1899.
struct BrokenDown {
    long day;
    SYSTEMTIME time;
};

std::optional<BrokenDown> Breakdown(double date) {
    if (!(date > -657435.0 && date < 2958466.0)) {
        return std::nullopt;
    }
    // Before day 0 the whole part counts days back while the fraction still counts the
    // time forward from midnight: -1.25 is 29 December 1899, 6:00.
    double whole = std::trunc(date);
    auto day = static_cast<long>(whole);
    long seconds = std::lround(std::fabs(date - whole) * kSecondsPerDay);
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        ++day;
    }
    Civil civil = CivilFromDays(day + kEpochDays);
    if (civil.year < 100 || civil.year > 9999) {
        return std::nullopt;
    }
    BrokenDown broken{day, {}};
    long days_since_1970 = day + kEpochDays;
    // 1 January 1970 was a Thursday.
    long weekday = ((days_since_1970 % 7) + 7 + 4) % 7;
    broken.time.wYear = static_cast<WORD>(civil.year);
    broken.time.wMonth = static_cast<WORD>(civil.month);
    broken.time.wDayOfWeek = static_cast<WORD>(weekday);
    broken.time.wDay = static_cast<WORD>(civil.day);
    broken.time.wHour = static_cast<WORD>(seconds / 3600);
    broken.time.wMinute = static_cast<WORD>(seconds / 60 % 60);
    broken.time.wSecond = static_cast<WORD>(seconds % 60);
    broken.time.wMilliseconds = 0;
    return broken;
}

std::string TwoDigits(unsigned value) {
    return std::string(1, static_cast<char>('0' + value / 10 % 10)) +
           static_cast<char>('0' + value % 10);
}

}  // namespace

WINOLEAUTAPI_(INT) SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime) {
    if (lpSystemTime == nullptr || pvtime == nullptr) {
        return FALSE;
    }
    const SYSTEMTIME& time = *lpSystemTime;
    if (time.wYear < 100 || time.wYear > 9999 || time.wMonth < 1 || time.wMonth > 12 ||
        time.wDay < 1 || time.wDay > DaysInMonth(time.wYear, time.wMonth) || time.wHour > 23 ||
        time.wMinute > 59 || time.wSecond > 59) {
        return FALSE;
    }
    long day = DaysFromCivil(time.wYear, time.wMonth, time.wDay) - kEpochDays;
    double fraction = static_cast<double>(time.wHour * 3600L + time.wMinute * 60L + time.wSecond) /
                      static_cast<double>(kSecondsPerDay);
    auto whole = static_cast<double>(day);
    *pvtime = day >= 0 ? whole + fraction : whole - fraction;
    return TRUE;
}

WINOLEAUTAPI_(INT) VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime) {
    if (lpSystemTime == nullptr) {
        return FALSE;
    }
    std::optional<BrokenDown> broken = Breakdown(vtime);
    if (!broken) {
        return FALSE;
    }
    *lpSystemTime = broken->time;
    return TRUE;
}

// Always the en-US short date and long time ("M/d/yyyy h:mm:ss tt"), whatever the locale:
// the text is read back by programs, not by people in other regions.
WINOLEAUTAPI VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {
    static_cast<void>(lcid);
    if (pbstrOut == nullptr) {
        return E_INVALIDARG;
    }
    std::optional<BrokenDown> broken = Breakdown(dateIn);
    if (!broken) {
        return E_INVALIDARG;
    }
    const SYSTEMTIME& time = broken->time;
    bool has_time = time.wHour != 0 || time.wMinute != 0 || time.wSecond != 0;
    bool show_date;
    bool show_time;
    if ((dwFlags & VAR_TIMEVALUEONLY) != 0) {
        show_date = false;
        show_time = true;
    } else if ((dwFlags & VAR_DATEVALUEONLY) != 0) {
        show_date = true;
        show_time = false;
    } else {
        show_date = broken->day != 0;
        show_time = has_time || broken->day == 0;
    }
    std::string text;
    if (show_date) {
        std::string year = std::to_string(time.wYear);
        year.insert(0, year.size() < 4 ? 4 - year.size() : 0, '0');
        text = std::to_string(time.wMonth) + "/" + std::to_string(time.wDay) + "/" + year;
    }
    if (show_time) {
        if (!text.empty()) {
            text += ' ';
        }
        unsigned hour = time.wHour % 12U == 0 ? 12U : time.wHour % 12U;
        text += std::to_string(hour) + ":" + TwoDigits(time.wMinute) + ":" +
                TwoDigits(time.wSecond) + (time.wHour < 12 ? " AM" : " PM");
    }
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
    if (result == nullptr) {
        return E_OUTOFMEMORY;
    }
    for (std::size_t index = 0; index < text.size(); ++index) {
        result[index] = static_cast<OLECHAR>(text[index]);
    }
    *pbstrOut = result;
    return S_OK;
}

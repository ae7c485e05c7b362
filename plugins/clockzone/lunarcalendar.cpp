/*
 * Converts a Gregorian date by counting days from the start of lunar year 1900. LunarCalendarSetup
 * checks the range, stores year and month in s_year and s_month and calls sub_menue, which gets
 * the lunar date of the month's first day from get_lunar_info and steps from there to the wanted
 * day. The text ends up in returnstr. Some helpers read the stored year, so it has to be set
 * before they run.
 */
#include "lunarcalendar.h"

#include <cstdio>
#include <cstring>

namespace Vl {
namespace Clockzone {

namespace {

// One word per lunar year 1900..2050: bits 0-3 leap month (0 none), bits
// 4-15 sizes of months 1..12 (month m long when bit 16 - m is set), bit 16
// size of the leap month.
const unsigned int lunar_info[151] = {
    0x04bd8, 0x04ae0, 0x0a570, 0x054d5, 0x0d260, 0x0d950, 0x16554, 0x056a0, 0x09ad0, 0x055d2,  // 1900
    0x04ae0, 0x0a5b6, 0x0a4d0, 0x0d250, 0x1d255, 0x0b540, 0x0d6a0, 0x0ada2, 0x095b0, 0x14977,  // 1910
    0x04970, 0x0a4b0, 0x0b4b5, 0x06a50, 0x06d40, 0x1ab54, 0x02b60, 0x09570, 0x052f2, 0x04970,  // 1920
    0x06566, 0x0d4a0, 0x0ea50, 0x16a95, 0x05ad0, 0x02b60, 0x186e3, 0x092e0, 0x1c8d7, 0x0c950,  // 1930
    0x0d4a0, 0x1d8a6, 0x0b550, 0x056a0, 0x1a5b4, 0x025d0, 0x092d0, 0x0d2b2, 0x0a950, 0x0b557,  // 1940
    0x06ca0, 0x0b550, 0x15355, 0x04da0, 0x0a5b0, 0x14573, 0x052b0, 0x0a9a8, 0x0e950, 0x06aa0,  // 1950
    0x0aea6, 0x0ab50, 0x04b60, 0x0aae4, 0x0a570, 0x05260, 0x0f263, 0x0d950, 0x05b57, 0x056a0,  // 1960
    0x096d0, 0x04dd5, 0x04ad0, 0x0a4d0, 0x0d4d4, 0x0d250, 0x0d558, 0x0b540, 0x0b6a0, 0x195a6,  // 1970
    0x095b0, 0x049b0, 0x0a974, 0x0a4b0, 0x0b27a, 0x06a50, 0x06d40, 0x0af46, 0x0ab60, 0x09570,  // 1980
    0x04af5, 0x04970, 0x064b0, 0x074a3, 0x0ea50, 0x06b58, 0x05ac0, 0x0ab60, 0x096d5, 0x092e0,  // 1990
    0x0c960, 0x0d954, 0x0d4a0, 0x0da50, 0x07552, 0x056a0, 0x0abb7, 0x025d0, 0x092d0, 0x0cab5,  // 2000
    0x0a950, 0x0b4a0, 0x0baa4, 0x0ad50, 0x055d9, 0x04ba0, 0x0a5b0, 0x15176, 0x052b0, 0x0a930,  // 2010
    0x07954, 0x06aa0, 0x0ad50, 0x05b52, 0x04b60, 0x0a6e6, 0x0a4e0, 0x0d260, 0x0ea65, 0x0d530,  // 2020
    0x05aa0, 0x076a3, 0x096d0, 0x04afb, 0x04ad0, 0x0a4d0, 0x1d0b6, 0x0d250, 0x0d520, 0x0dd45,  // 2030
    0x0b5a0, 0x056d0, 0x055b2, 0x049b0, 0x0a577, 0x0a4b0, 0x0aa50, 0x1b255, 0x06d20, 0x0ada0,  // 2040
    0x14b63,                                                                                   // 2050
};

const char* const day_texts[30] = {
    "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13", "14", "15",
    "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26", "27", "28", "29", "30",
};

struct Lunar_info {
    int year;
    int month;       // 1..12
    int day;         // 1..30
    int month_days;  // length of the month
    int leap_month;  // leap month of the year, 0 for none
    int leap_flag;   // 1 while the month is the leap month
};

int s_year = 0;
int s_month = 0;
char returnstr[16];

int leap(int year) { return ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0) ? 366 : 365; }

int day(int month) {
    static const int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2)
        return leap(s_year) == 366 ? 29 : 28;
    return days[month];
}

// Days from 1 January 1900 to the first of the month. The year lengths follow the argument, but
// day() takes the length of February from s_year, so year must equal s_year.
int get_solar_total(int year, int month) {
    int total = 0;
    for (int y = 1900; y < year; ++y)
        total += leap(y);
    for (int m = 1; m < month; ++m)
        total += day(m);
    return total;
}

int get_leap_month(int year) { return lunar_info[year - 1900] & 0xf; }

int get_leap_month_day(int year) {
    if (get_leap_month(year) == 0)
        return 0;
    return (lunar_info[year - 1900] & 0x10000) ? 30 : 29;
}

int get_lunar_month_total(int year, int month) {
    return (lunar_info[year - 1900] & (0x10000 >> month)) ? 30 : 29;
}

// Twelve months of 29 days make 348; the mask runs over bits 15 to 4 and adds a day for each long
// month. Seven long months and a leap month of 29 days give 348 + 7 + 29 = 384.
int get_lunar_year_total(int year) {
    int total = 348;
    for (unsigned int mask = 0x8000; mask > 0x8; mask >>= 1) {
        if (lunar_info[year - 1900] & mask)
            ++total;
    }
    return total + get_leap_month_day(year);
}

void get_lunar_info(int year, int month, Lunar_info* info) {
    // The table's first lunar new year is 30 days after 1 January 1900, so offset counts days from
    // that new year. February 1900 gives 31 - 30 = 1, the second lunar day.
    int offset = get_solar_total(year, month) - 30;
    int y = 1900;
    int t = 0;
    do {
        t = get_lunar_year_total(y);
        ++y;
        offset -= t;
    } while (offset >= 0 && y <= 2050);
    // The loop took off one year too many; putting it back makes offset the day within lunar year
    // y, counted from 0.
    if (offset < 0) {
        --y;
        offset += t;
    }

    const int leap_month = get_leap_month(y);
    int leap_flag = 0;
    int i = 1;
    for (; i <= 12 && offset > 0; ++i) {
        // The leap month shares the number of the month before it, so i steps back to give it a
        // turn of its own. With months of 29 and 30 days and a leap month 2 of 29 days, an offset
        // of 69 falls to 40, 10 and -19; the last step is undone below, which gives day 11 of leap
        // month 2.
        if (leap_month > 0 && i == leap_month + 1 && leap_flag == 0) {
            --i;
            leap_flag = 1;
            t = get_leap_month_day(y);
        } else {
            t = get_lunar_month_total(y, i);
        }
        if (leap_flag == 1 && i == leap_month + 1)
            leap_flag = 0;
        offset -= t;
    }
    // An offset of exactly 0 is the first day of a month the loop has not entered. Right after the
    // month with the leap number that is the leap month, so i steps back; if the flag shows the
    // leap month has already been counted, it is the ordinary month i.
    if (offset == 0 && leap_month > 0 && i == leap_month + 1) {
        if (leap_flag == 1) {
            leap_flag = 0;
        } else {
            leap_flag = 1;
            --i;
        }
    }
    if (offset < 0) {
        offset += t;
        --i;
    }

    info->year = y;
    info->month = i;
    info->day = offset + 1;
    info->leap_month = leap_month;
    info->leap_flag = leap_flag;
    info->month_days = leap_flag ? get_leap_month_day(y) : get_lunar_month_total(y, i);
}

void out_chinese(const Lunar_info& info, char* text) { std::strcpy(text, day_texts[info.day - 1]); }

void sub_menue(int wanted) {
    const int n = day(s_month);
    Lunar_info info;
    get_lunar_info(s_year, s_month, &info);
    const int leap_month = info.leap_month;
    for (int i = 1; i <= n; ++i) {
        if (i == wanted) {
            char text[3];
            out_chinese(info, text);
            std::snprintf(returnstr, sizeof returnstr, "%d$%s", info.month, text);
        }
        if (info.day < info.month_days) {
            ++info.day;
            continue;
        }
        info.day = 1;
        // When the month with the leap number ends, the leap month follows under the same number.
        // At the end of the leap month the flag is set, so the other branch clears it and moves on
        // to the next number.
        if (info.month == leap_month && info.leap_flag == 0) {
            info.leap_flag = 1;
            info.month_days = get_leap_month_day(info.year);
        } else {
            info.leap_flag = 0;
            if (++info.month > 12) {
                info.month = 1;
                ++info.year;
            }
            // The walk ends inside lunar year 2050 for every supported date,
            // but the step into the next year must not read past the table.
            info.month_days = info.year <= 2050 ? get_lunar_month_total(info.year, info.month) : 29;
        }
    }
}

}  // namespace

const char* LunarCalendarSetup(int year, int month, int day) {
    // The table starts with lunar year 1900 (31 January 1900) and ends with
    // lunar year 2050; outside those months there is no lunar date to show.
    if (month < 1 || month > 12 || year < 1900 || (year == 1900 && month < 2) || year > 2050) {
        returnstr[0] = '\0';
        return returnstr;
    }
    s_year = year;
    s_month = month;
    sub_menue(day);
    return returnstr;
}

}  // namespace Clockzone
}  // namespace Vl

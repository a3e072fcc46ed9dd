/*
 * A plain value whose number is zero until it is set.
 */
#pragma once

struct Record
{
    int value = 0;
};

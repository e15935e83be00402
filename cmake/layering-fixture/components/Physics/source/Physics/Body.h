/*
 * Defines SBody as an empty struct with no includes.
 */
#pragma once
struct SBody
{
};

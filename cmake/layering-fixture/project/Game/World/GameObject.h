/*
 * Defines CGameObject as an empty class with no includes.
 */
#pragma once

class CGameObject
{
};

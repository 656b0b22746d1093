#include "AdManager.h"

AdManager::AdManager() = default;
AdManager::~AdManager() = default;

void AdManager::fetchAdvertisement() {}

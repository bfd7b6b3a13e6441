/*
 * verrin_resources.h - IDs of the resources Verrin.dll carries for its hosts.
 * Included by verrin.h and by the library's resource script.
 */
#ifndef VERRIN_VERRIN_RESOURCES_H
#define VERRIN_VERRIN_RESOURCES_H

#endif /* VERRIN_VERRIN_RESOURCES_H */

/*
 * Declares a table of pointers to GDAL functions and the call that returns it filled. The list
 * macro is the one place where the functions are named. It is expanded twice with different
 * arguments: here to declare a pointer per function, and in the loader to look each one up under
 * the same name. Callers ask gdalLibrary for the table, test it for null, and then call GDAL
 * through its members, for example gdal->GDALClose(dataset) on a pointer named gdal.
 */
#pragma once

#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <string>

namespace ombrive {

// The vector part of GDAL/OGR, loaded when a geometry file is first read or
// written. The library maps more than a hundred others (network, PDF, HDF),
// so the programs do not link it: a run that draws no map starts as small as
// before, also under a tight address-space limit.
#define OMBRIVE_GDAL_FUNCTIONS(X)                                                                  \
    X(GDALAllRegister)                                                                             \
    X(GDALOpenEx)                                                                                  \
    X(GDALClose)                                                                                   \
    X(GDALGetDriverByName)                                                                         \
    X(GDALCreate)                                                                                  \
    X(GDALDatasetGetLayerCount)                                                                    \
    X(GDALDatasetGetLayer)                                                                         \
    X(GDALDatasetCreateLayer)                                                                      \
    X(GDALDatasetStartTransaction)                                                                 \
    X(GDALDatasetCommitTransaction)                                                                \
    X(CPLGetLastErrorMsg)                                                                          \
    X(CPLErrorReset)                                                                               \
    X(CPLPushErrorHandler)                                                                         \
    X(CPLPopErrorHandler)                                                                          \
    X(CPLQuietErrorHandler)                                                                        \
    X(OGR_L_ResetReading)                                                                          \
    X(OGR_L_GetNextFeature)                                                                        \
    X(OGR_L_GetLayerDefn)                                                                          \
    X(OGR_L_GetSpatialRef)                                                                         \
    X(OGR_L_GetName)                                                                               \
    X(OGR_L_CreateField)                                                                           \
    X(OGR_L_CreateFeature)                                                                         \
    X(OGR_FD_GetFieldCount)                                                                        \
    X(OGR_FD_GetFieldDefn)                                                                         \
    X(OGR_Fld_GetNameRef)                                                                          \
    X(OGR_Fld_GetType)                                                                             \
    X(OGR_Fld_Create)                                                                              \
    X(OGR_Fld_Destroy)                                                                             \
    X(OGR_F_Create)                                                                                \
    X(OGR_F_Destroy)                                                                               \
    X(OGR_F_GetFieldAsString)                                                                      \
    X(OGR_F_IsFieldSetAndNotNull)                                                                  \
    X(OGR_F_GetGeometryRef)                                                                        \
    X(OGR_F_SetFieldString)                                                                        \
    X(OGR_F_SetFieldDouble)                                                                        \
    X(OGR_F_SetFieldNull)                                                                          \
    X(OGR_F_SetGeometryDirectly)                                                                   \
    X(OGR_G_GetGeometryType)                                                                       \
    X(OGR_G_GetGeometryCount)                                                                      \
    X(OGR_G_GetGeometryRef)                                                                        \
    X(OGR_G_GetPointCount)                                                                         \
    X(OGR_G_GetX)                                                                                  \
    X(OGR_G_GetY)                                                                                  \
    X(OGR_G_GetLinearGeometry)                                                                     \
    X(OGR_G_Clone)                                                                                 \
    X(OGR_G_Transform)                                                                             \
    X(OGR_G_CreateGeometry)                                                                        \
    X(OGR_G_AddPoint_2D)                                                                           \
    X(OGR_G_AddGeometryDirectly)                                                                   \
    X(OGR_G_DestroyGeometry)                                                                       \
    X(OGR_G_GetEnvelope)                                                                           \
    X(OSRNewSpatialReference)                                                                      \
    X(OSRRelease)                                                                                  \
    X(OSRClone)                                                                                    \
    X(OSRSetFromUserInput)                                                                         \
    X(OSRSetAxisMappingStrategy)                                                                   \
    X(OSRIsGeographic)                                                                             \
    X(OSRIsProjected)                                                                              \
    X(OSRGetName)                                                                                  \
    X(OSRGetLinearUnits)                                                                           \
    X(OSRIsSame)                                                                                   \
    X(OSRExportToWkt)                                                                              \
    X(VSIFree)                                                                                     \
    X(OGR_L_GetGeomType)                                                                           \
    X(OCTNewCoordinateTransformation)                                                              \
    X(OCTDestroyCoordinateTransformation)

// Members carry the names of the GDAL functions, so a call reads as it would against a linked
// library. A table made directly has null in every member; the one to use comes from gdalLibrary,
// which returns it after all lookups have succeeded and the drivers are registered. A table left
// partly filled by a failed load is not handed out, so callers need no null test on single
// members. The struct holds plain pointers and owns nothing: copying it is cheap and destroying it
// does not unload GDAL.
struct GdalLibrary {
// For GDALClose this gives "decltype(&::GDALClose) GDALClose = nullptr;". The type is taken from
// GDAL's own declaration, so arguments and results are checked by the compiler as in a direct
// call. The operand of decltype is not evaluated, so naming the function here does not make the
// program need the library when it is linked. The leading :: selects the global function; without
// it the name would mean one thing in the type and another once the member is declared.
#define OMBRIVE_GDAL_POINTER(name) decltype(&::name) name = nullptr;
    // To use a further GDAL function, add it to the list, and both the member here and its lookup
    // in the loader follow. Each entry is also a requirement: if the installed library lacks a
    // single one, the load fails as a whole and no geometry file can be read or written through
    // this table. An entry must be declared by one of the headers included above, or its decltype
    // does not compile. Taking an entry out removes the member, so code still calling it stops
    // compiling.
    OMBRIVE_GDAL_FUNCTIONS(OMBRIVE_GDAL_POINTER)
#undef OMBRIVE_GDAL_POINTER
};

// The library with its drivers registered, loaded once per process; null
// when it is not installed, with why in *why (Italian).
const GdalLibrary* gdalLibrary(std::string* why = nullptr);

} // namespace ombrive

/*
 * verrin_resources.h - IDs of the resources Verrin.dll carries for its hosts.
 * Included by verrin.h and by the library's resource script.
 *
 * Verrin.dll offers, in US English (language 0x409): a string table with a
 * title and six groups of operator instructions, one picture for each of 25
 * steps, two dialog templates for the values and results of a calibration, and
 * a version block. The library's own code never uses them; a host loads them
 * from the DLL's module by numeric ID (LoadStringW, LoadBitmapW or
 * FindResourceW with RT_BITMAP, CreateDialogParamW, GetFileVersionInfoW).
 *
 * Only #define lines are seen by the resource compiler; the step table at the
 * end is C and is hidden from it.
 */
#ifndef VERRIN_VERRIN_RESOURCES_H
#define VERRIN_VERRIN_RESOURCES_H

/* ---------------------------------------------------------------------------
 * Strings (RT_STRING)
 *
 * Each group opens with a header that names the kind of point to take and
 * goes on with one string per point. Groups 1 to 4 end with a perpendicular
 * point; 315, 321 and 327 are separate strings with the same text.
 * ------------------------------------------------------------------------- */
#define VERRIN_IDS_TITLE 1

/* Group 1: the probe held horizontally, touching the top of the sphere. */
#define VERRIN_IDS_TOP_HEADER 304
#define VERRIN_IDS_TOP_FRONT 305
#define VERRIN_IDS_TOP_BACK 306
#define VERRIN_IDS_TOP_LEFT 307
#define VERRIN_IDS_TOP_RIGHT 308
#define VERRIN_IDS_TOP_PERPENDICULAR 309

/* Group 2: the probe pointing down, touching the four vertical sides. */
#define VERRIN_IDS_DOWN_HEADER 310
#define VERRIN_IDS_DOWN_FRONT 311
#define VERRIN_IDS_DOWN_BACK 312
#define VERRIN_IDS_DOWN_LEFT 313
#define VERRIN_IDS_DOWN_RIGHT 314
#define VERRIN_IDS_DOWN_PERPENDICULAR 315

/* Group 3: the probe held horizontally, touching the left and right sides. */
#define VERRIN_IDS_SIDES_HEADER 316
#define VERRIN_IDS_SIDES_RIGHT_FRONT 317
#define VERRIN_IDS_SIDES_RIGHT_BACK 318
#define VERRIN_IDS_SIDES_LEFT_BACK 319
#define VERRIN_IDS_SIDES_LEFT_FRONT 320
#define VERRIN_IDS_SIDES_PERPENDICULAR 321

/* Group 4: the probe held horizontally, touching the front and back. */
#define VERRIN_IDS_ENDS_HEADER 322
#define VERRIN_IDS_ENDS_FRONT_LEFT 323
#define VERRIN_IDS_ENDS_FRONT_RIGHT 324
#define VERRIN_IDS_ENDS_BACK_LEFT 325
#define VERRIN_IDS_ENDS_BACK_RIGHT 326
#define VERRIN_IDS_ENDS_PERPENDICULAR 327

/* Group 5: the probe along the surface normal, on five sides. */
#define VERRIN_IDS_NORMAL_HEADER 328
#define VERRIN_IDS_NORMAL_FRONT 329
#define VERRIN_IDS_NORMAL_BACK 330
#define VERRIN_IDS_NORMAL_LEFT 331
#define VERRIN_IDS_NORMAL_RIGHT 332
#define VERRIN_IDS_NORMAL_TOP 333

/* Group 6: the probe held horizontally, touching the underside. */
#define VERRIN_IDS_BOTTOM_HEADER 334
#define VERRIN_IDS_BOTTOM_FRONT 335
#define VERRIN_IDS_BOTTOM_BACK 336
#define VERRIN_IDS_BOTTOM_LEFT 337
#define VERRIN_IDS_BOTTOM_RIGHT 338

/* ---------------------------------------------------------------------------
 * Pictures (RT_BITMAP): 144 x 144 pixels, 16 colours, bottom-up.
 *
 * The sphere on its stem seen from the front right and a little above (the
 * letters F, B, L and R on the floor mark its sides), the probing directions
 * of one group as dark-green arrows and the point of one step as a red arrow.
 * One picture per step of each group except the perpendicular points that end
 * groups 1 to 4: those show the matching picture of group 5 (see
 * VERRIN_STEP_PICTURES). There is no 123.
 * ------------------------------------------------------------------------- */
#define VERRIN_IDB_TOP_FRONT 111
#define VERRIN_IDB_TOP_BACK 112
#define VERRIN_IDB_TOP_LEFT 113
#define VERRIN_IDB_TOP_RIGHT 114
#define VERRIN_IDB_DOWN_FRONT 115
#define VERRIN_IDB_DOWN_BACK 116
#define VERRIN_IDB_DOWN_LEFT 117
#define VERRIN_IDB_DOWN_RIGHT 118
#define VERRIN_IDB_SIDES_RIGHT_FRONT 119
#define VERRIN_IDB_SIDES_RIGHT_BACK 120
#define VERRIN_IDB_SIDES_LEFT_BACK 121
#define VERRIN_IDB_SIDES_LEFT_FRONT 122
#define VERRIN_IDB_ENDS_FRONT_LEFT 124
#define VERRIN_IDB_ENDS_FRONT_RIGHT 125
#define VERRIN_IDB_ENDS_BACK_LEFT 126
#define VERRIN_IDB_ENDS_BACK_RIGHT 127
#define VERRIN_IDB_NORMAL_FRONT 128
#define VERRIN_IDB_NORMAL_BACK 129
#define VERRIN_IDB_NORMAL_LEFT 130
#define VERRIN_IDB_NORMAL_RIGHT 131
#define VERRIN_IDB_NORMAL_TOP 132
#define VERRIN_IDB_BOTTOM_FRONT 133
#define VERRIN_IDB_BOTTOM_BACK 134
#define VERRIN_IDB_BOTTOM_LEFT 135
#define VERRIN_IDB_BOTTOM_RIGHT 136

#define VERRIN_BITMAP_COUNT 25
#define VERRIN_BITMAP_WIDTH 144
#define VERRIN_BITMAP_HEIGHT 144

/* ---------------------------------------------------------------------------
 * Dialog templates (RT_DIALOG), classic DLGTEMPLATE in "MS Sans Serif" 8
 *
 * 139 shows the values and statistics read-only with a Cancel button; 140 has
 * them editable, with OK, Cancel, "Digitize..." and a "From file:" check box
 * with its file-name field. The host supplies the dialog procedure.
 * ------------------------------------------------------------------------- */
#define VERRIN_IDD_SPHERE_CALIBRATION 139
#define VERRIN_IDD_VERRIN_CALIBRATION 140

/* Controls: the OK and Cancel buttons are the usual IDOK (1) and IDCANCEL (2);
 * group boxes and fixed labels carry VERRIN_IDC_STATIC. The four edits of each
 * group hold X, Y, Z and R in the order of a BallValues record; the value
 * labels start as "0.0". */
#define VERRIN_IDC_OK 1
#define VERRIN_IDC_CANCEL 2
#define VERRIN_IDC_STATIC 65535
#define VERRIN_IDC_PROBE_X 1000
#define VERRIN_IDC_PROBE_Y 1001
#define VERRIN_IDC_PROBE_Z 1002
#define VERRIN_IDC_PROBE_R 1003
#define VERRIN_IDC_SPHERE_X 1004
#define VERRIN_IDC_SPHERE_Y 1005
#define VERRIN_IDC_SPHERE_Z 1006
#define VERRIN_IDC_SPHERE_R 1007
/* Two sigma, half the spread of the errors ((max - min) / 2) and the largest
 * last adjustment of each model. */
#define VERRIN_IDC_PROBE_2SIGMA 1008
#define VERRIN_IDC_SPHERE_2SIGMA 1009
#define VERRIN_IDC_PROBE_HALF_SPREAD 1010
#define VERRIN_IDC_SPHERE_HALF_SPREAD 1011
#define VERRIN_IDC_PROBE_MAX_ADJUST 1012
#define VERRIN_IDC_SPHERE_MAX_ADJUST 1013
/* Dialog 140 only. */
#define VERRIN_IDC_DIGITIZE 1014
#define VERRIN_IDC_FROM_FILE 1015
#define VERRIN_IDC_FILE_NAME 1016

/* ---------------------------------------------------------------------------
 * Version block (RT_VERSION): file and product version 1.0.0.0, strings in
 * block "040904b0".
 * ------------------------------------------------------------------------- */
#define VERRIN_IDV_VERSION 1

/* ---------------------------------------------------------------------------
 * Which picture goes with which step
 *
 * One row per step string in the order an operator takes them, with the
 * picture to show beside it and the header of the step's group. The
 * perpendicular points that end groups 1 to 4 share the picture of the group 5
 * point they are: on the top for groups 1 and 2 (the probe ends pointing
 * down), on the left side for group 3 and on the front for group 4 (the
 * probe stays horizontal).
 * ------------------------------------------------------------------------- */
#define VERRIN_STEP_PICTURE_COUNT 29

#ifndef RC_INVOKED

typedef struct VerrinStepPicture {
    unsigned short stringId;
    unsigned short bitmapId;
    unsigned short groupHeaderId;
} VerrinStepPicture;

static const VerrinStepPicture VERRIN_STEP_PICTURES[VERRIN_STEP_PICTURE_COUNT] = {
    {VERRIN_IDS_TOP_FRONT, VERRIN_IDB_TOP_FRONT, VERRIN_IDS_TOP_HEADER},
    {VERRIN_IDS_TOP_BACK, VERRIN_IDB_TOP_BACK, VERRIN_IDS_TOP_HEADER},
    {VERRIN_IDS_TOP_LEFT, VERRIN_IDB_TOP_LEFT, VERRIN_IDS_TOP_HEADER},
    {VERRIN_IDS_TOP_RIGHT, VERRIN_IDB_TOP_RIGHT, VERRIN_IDS_TOP_HEADER},
    {VERRIN_IDS_TOP_PERPENDICULAR, VERRIN_IDB_NORMAL_TOP, VERRIN_IDS_TOP_HEADER},
    {VERRIN_IDS_DOWN_FRONT, VERRIN_IDB_DOWN_FRONT, VERRIN_IDS_DOWN_HEADER},
    {VERRIN_IDS_DOWN_BACK, VERRIN_IDB_DOWN_BACK, VERRIN_IDS_DOWN_HEADER},
    {VERRIN_IDS_DOWN_LEFT, VERRIN_IDB_DOWN_LEFT, VERRIN_IDS_DOWN_HEADER},
    {VERRIN_IDS_DOWN_RIGHT, VERRIN_IDB_DOWN_RIGHT, VERRIN_IDS_DOWN_HEADER},
    {VERRIN_IDS_DOWN_PERPENDICULAR, VERRIN_IDB_NORMAL_TOP, VERRIN_IDS_DOWN_HEADER},
    {VERRIN_IDS_SIDES_RIGHT_FRONT, VERRIN_IDB_SIDES_RIGHT_FRONT, VERRIN_IDS_SIDES_HEADER},
    {VERRIN_IDS_SIDES_RIGHT_BACK, VERRIN_IDB_SIDES_RIGHT_BACK, VERRIN_IDS_SIDES_HEADER},
    {VERRIN_IDS_SIDES_LEFT_BACK, VERRIN_IDB_SIDES_LEFT_BACK, VERRIN_IDS_SIDES_HEADER},
    {VERRIN_IDS_SIDES_LEFT_FRONT, VERRIN_IDB_SIDES_LEFT_FRONT, VERRIN_IDS_SIDES_HEADER},
    {VERRIN_IDS_SIDES_PERPENDICULAR, VERRIN_IDB_NORMAL_LEFT, VERRIN_IDS_SIDES_HEADER},
    {VERRIN_IDS_ENDS_FRONT_LEFT, VERRIN_IDB_ENDS_FRONT_LEFT, VERRIN_IDS_ENDS_HEADER},
    {VERRIN_IDS_ENDS_FRONT_RIGHT, VERRIN_IDB_ENDS_FRONT_RIGHT, VERRIN_IDS_ENDS_HEADER},
    {VERRIN_IDS_ENDS_BACK_LEFT, VERRIN_IDB_ENDS_BACK_LEFT, VERRIN_IDS_ENDS_HEADER},
    {VERRIN_IDS_ENDS_BACK_RIGHT, VERRIN_IDB_ENDS_BACK_RIGHT, VERRIN_IDS_ENDS_HEADER},
    {VERRIN_IDS_ENDS_PERPENDICULAR, VERRIN_IDB_NORMAL_FRONT, VERRIN_IDS_ENDS_HEADER},
    {VERRIN_IDS_NORMAL_FRONT, VERRIN_IDB_NORMAL_FRONT, VERRIN_IDS_NORMAL_HEADER},
    {VERRIN_IDS_NORMAL_BACK, VERRIN_IDB_NORMAL_BACK, VERRIN_IDS_NORMAL_HEADER},
    {VERRIN_IDS_NORMAL_LEFT, VERRIN_IDB_NORMAL_LEFT, VERRIN_IDS_NORMAL_HEADER},
    {VERRIN_IDS_NORMAL_RIGHT, VERRIN_IDB_NORMAL_RIGHT, VERRIN_IDS_NORMAL_HEADER},
    {VERRIN_IDS_NORMAL_TOP, VERRIN_IDB_NORMAL_TOP, VERRIN_IDS_NORMAL_HEADER},
    {VERRIN_IDS_BOTTOM_FRONT, VERRIN_IDB_BOTTOM_FRONT, VERRIN_IDS_BOTTOM_HEADER},
    {VERRIN_IDS_BOTTOM_BACK, VERRIN_IDB_BOTTOM_BACK, VERRIN_IDS_BOTTOM_HEADER},
    {VERRIN_IDS_BOTTOM_LEFT, VERRIN_IDB_BOTTOM_LEFT, VERRIN_IDS_BOTTOM_HEADER},
    {VERRIN_IDS_BOTTOM_RIGHT, VERRIN_IDB_BOTTOM_RIGHT, VERRIN_IDS_BOTTOM_HEADER},
};

#endif /* RC_INVOKED */

#endif /* VERRIN_VERRIN_RESOURCES_H */

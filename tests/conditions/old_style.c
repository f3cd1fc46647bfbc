/* An fdlibm-style source: each definition in both forms, for compilers
   with and without prototypes. */
/* check-conditions: -D_SCALB_INT */
/* check-conditions: -U__STDC__ */
/* check-conditions: -U__STDC__ -D_SCALB_INT */

#ifdef __STDC__
#ifdef _SCALB_INT
	double scalb(double x, int fn)
#else
	double scalb(double x, double fn)
#endif
#else
	double scalb(x,fn)
#ifdef _SCALB_INT
	double x; int fn;
#else
	double x,fn;
#endif
#endif
{
	return x * fn;
}

#ifdef __STDC__
	float scalbf(float x, float fn)
#else
	float scalbf(x,fn)
	float x, fn;
#endif
{
	return x * fn;
}

#ifndef __STDC__
	int ilogb(x) double x;
#else
	int ilogb(double x)
#endif
{
	return (int)x;
}

import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

export type { ClassValue };

/**
 * Joins class values (texts, lists, flag records; falsy values skipped) and drops earlier
 * utilities that a later one overrides, so the caller's classes win over a component's own.
 */
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs));
}
